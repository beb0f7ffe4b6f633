// Build settings of the page: the publisher's service host (shared by the
// experience policy, the template libraries and the online service). The
// built-in service is our own publisher service on this computer; the
// native side stores and answers the same address for the connection.
export const SERVICE_BASE_URL = 'http://127.0.0.1:4318';

// The publisher's web page (the native side opens the same address).
export const PUBLISHER_WEBSITE = 'https://kestrum.studio/';
