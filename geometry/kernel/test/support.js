// Starts the library in plain Node for the kernel's tests.
import ManifoldModule from 'manifold-3d';
import { createSolidKernel } from '../solid_kernel.js';

export async function newKernel() {
  const wasm = await ManifoldModule();
  wasm.setup();
  return createSolidKernel(wasm);
}

export function circle(r, n, cx = 0, cy = 0) {
  const flat = [];
  for (let i = 0; i < n; i++) {
    const a = (2 * Math.PI * i) / n;
    flat.push(cx + r * Math.cos(a), cy + r * Math.sin(a));
  }
  return flat;
}
