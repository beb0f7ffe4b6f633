// What a screenshot shows in one box of the page, counted by the page's own
// image decoder: the pixels of a colour (the channels more than 40 apart),
// which the white and grey of the page, the 3-D view's grid and the texts
// never are, and the model's parts in their colours are.
//
//   const { coloured, total } = await page.evaluate(colouredPixels, { png, box });  // playwright
//   session.executeAsync(colouredPixelsScript, [png, box]);                         // WebDriver
//
// `png` is the screenshot in base64, `box` {x, y, width, height} in its pixels.
export async function colouredPixels({ png, box }) {
  const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
  const image = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
  const canvas = document.createElement('canvas');
  canvas.width = image.width;
  canvas.height = image.height;
  const context = canvas.getContext('2d');
  context.drawImage(image, 0, 0);
  const width = Math.max(1, Math.round(box.width));
  const height = Math.max(1, Math.round(box.height));
  const data = context.getImageData(Math.round(box.x), Math.round(box.y), width, height).data;
  let coloured = 0;
  for (let i = 0; i < data.length; i += 4) {
    if (Math.max(data[i], data[i + 1], data[i + 2]) - Math.min(data[i], data[i + 1], data[i + 2]) > 40) coloured += 1;
  }
  return { coloured, total: width * height };
}

export const colouredPixelsScript = `const [png, box, done] = arguments;
  (${colouredPixels})({ png, box }).then(done, (failure) => done({ error: String(failure) }));`;
