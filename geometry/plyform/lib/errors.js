// A build failure whose message is meant for the user as it is (Vietnamese);
// the model program passes it on, any other exception becomes a general text.
export class PlyformError extends Error {
  constructor(message) {
    super(message);
    this.name = 'PlyformError';
  }
}

export function fail(message) {
  throw new PlyformError(message);
}
