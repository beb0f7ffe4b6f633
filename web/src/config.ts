// Build settings of the page: the publisher's service host (shared by the
// experience policy, the template libraries and the online service).
export const SERVICE_BASE_URL = 'https://service.kestrum.studio';
