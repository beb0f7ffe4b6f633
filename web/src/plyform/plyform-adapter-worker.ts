// The "plyform-adapter-worker": runs the downloaded model program as a
// nested module worker started from an object address, and turns its
// answers into the page's build results (see adapterCore).
/// <reference lib="webworker" />
import { Adapter } from './adapterCore';

const scope = self as unknown as DedicatedWorkerGlobalScope;

const adapter = new Adapter({
  post: (message, transfer) => scope.postMessage(message, transfer ?? []),
  objectUrl: (bytes) => URL.createObjectURL(new Blob([bytes as BlobPart], { type: 'application/wasm' })),
  spawn(text, onMessage, onError) {
    const url = URL.createObjectURL(new Blob([text], { type: 'text/javascript' }));
    const program = new Worker(url, { type: 'module', name: 'plyform-model-program' });
    program.onmessage = (event) => onMessage(event.data);
    program.onerror = (event) => {
      event.preventDefault();
      onError(event.message);
    };
    program.onmessageerror = () => onError();
    return program;
  },
});

scope.onmessage = (event) => adapter.receive(event.data);
