// Stand-in timetable program for the command tests. A build answers one
// part of one triangle whose floats carry the build number; its preview
// header reports the session, the build count and the fonts it was sent.
// The title text steers it: "wait:<ms>" answers after that delay, "fail"
// throws, "bad-preview" answers a count that is no multiple of 9, and
// "export:<json>" makes a later export answer that byte list.
// An export of another build than the program's last one is stale.
const session = Math.random().toString(36).slice(2);
let builds = 0;
let last = null;

function floatsFor(count) {
  const floats = new Float32Array(9);
  floats.fill(count);
  const bytes = new Uint8Array(floats.buffer);
  let text = '';
  for (const b of bytes) text += String.fromCharCode(b);
  return btoa(text);
}

function build(request) {
  builds += 1;
  const title = request.settings.tieuDe.chu;
  if (title === 'fail') throw new Error('FIXTURE_FAILED');
  last = { key: request._cacheKey, title };
  const answer = {
    previewHeader: {
      parts: [{ name: 'bang', color: '#ffffff' }],
      triangleCounts: [9],
      session,
      builds,
      binary: request._binary,
      machine: request.machine,
      fonts: Object.keys(globalThis.__kvt_font_bytes),
      sizes: Object.values(globalThis.__kvt_font_bytes).map((b) => b.length),
    },
    previewData: floatsFor(builds),
  };
  if (title === 'bad-preview') answer.previewHeader.triangleCounts = [10];
  if (title.startsWith('wait:')) {
    return new Promise((resolve) => setTimeout(() => resolve(answer), Number(title.slice(5))));
  }
  return answer;
}

function exportBuild(request) {
  if (!last || last.key !== request._cacheKey) throw new Error('STALE_NATIVE_TIMETABLE');
  if (last.title.startsWith('export:')) return { bytes: JSON.parse(last.title.slice(7)) };
  return { bytes: [80, 75, 3, 4, builds] };
}

globalThis.__kvt_build = function (request) {
  return request.operation === 'export' ? exportBuild(request) : build(request);
};
