// The runtime manifest the template runtime's build writes, read by the
// page build (see vite.config.ts).
declare module 'virtual:plyform-manifest' {
  const manifest: import('./runtimeManifest').RuntimeManifest;
  export default manifest;
}
