// The PNG form of the brand logo, brand/brelvo-logo.png (512 x 512 pixels),
// drawn from the page's SVG logo (public/brand/brelvo-logo.svg) by Debian's
// rsvg-convert (librsvg2-bin) when the page is built; the same SVG always
// gives the same bytes. The page itself shows the SVG; the PNG is for what
// cannot read SVG.
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const LOGO = join(web, 'public/brand/brelvo-logo.svg');
export const LOGO_PNG = 'brand/brelvo-logo.png';
const SIDE = 512;

export function logoPng() {
  return new Uint8Array(execFileSync('rsvg-convert', ['--width', String(SIDE), '--height', String(SIDE), LOGO], { maxBuffer: 16 << 20 }));
}

export function brandAssets() {
  let png = null;
  const made = () => (png ??= logoPng());
  return {
    name: 'brelvo-brand-assets',
    generateBundle() {
      let source;
      try {
        source = made();
      } catch (error) {
        this.warn(`${LOGO_PNG} is not made: rsvg-convert failed (${error.message}); run scripts/setup`);
        return;
      }
      this.emitFile({ type: 'asset', fileName: LOGO_PNG, source });
    },
    configureServer(server) {
      server.middlewares.use((request, response, next) => {
        if ((request.url ?? '').split('?')[0] !== `/${LOGO_PNG}`) return next();
        response.setHeader('Content-Type', 'image/png');
        response.end(made());
      });
    },
  };
}
