// The scad worker: one OpenSCAD run per worker. The page starts a worker
// for each build and terminates it when the build settles, so a run that
// takes too long or is cancelled is killed outright.
import OpenSCAD from 'openscad-wasm-glue';
import { answerBuffers, runScad, type ScadFactory, type ScadRequest } from './scadRun';

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ScadRequest>) => void) | null;
  postMessage: (message: unknown, transfer?: Transferable[]) => void;
};

scope.onmessage = (event) => {
  runScad(event.data, OpenSCAD as unknown as ScadFactory).then(
    (answer) => scope.postMessage(answer, answerBuffers(answer)),
    (failure: unknown) => scope.postMessage({ error: failure instanceof Error && failure.message ? failure.message : String(failure) }),
  );
};
