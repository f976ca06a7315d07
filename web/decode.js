// What a dropped file is, and its pixels when it is a picture the browser
// decodes. Apple II files go to the converter's viewer instead.

// Kinds told by their first bytes; `size` reads width and height from the
// header where that is cheap, so an oversized picture is refused before the
// browser spends memory on it.
const KINDS = [
  {kind: 'png', magic: [0x89, 0x50, 0x4e, 0x47], size: (d) => [be32(d, 16), be32(d, 20)]},
  {kind: 'gif', magic: [0x47, 0x49, 0x46, 0x38], size: (d) => [le16(d, 6), le16(d, 8)]},
  {kind: 'jpeg', magic: [0xff, 0xd8, 0xff], size: jpegSize},
  {kind: 'bmp', magic: [0x42, 0x4d], size: (d) => [Math.abs(le32(d, 18)), Math.abs(le32(d, 22))]},
  {kind: 'webp', magic: [0x52, 0x49, 0x46, 0x46], also: [8, 0x57, 0x45, 0x42, 0x50]},
  {kind: 'ico', magic: [0x00, 0x00, 0x01, 0x00]},
];
const HEIF_BRANDS = ['heic', 'heix', 'heim', 'heis', 'hevc', 'hevx', 'mif1', 'msf1'];
const PICTURE_NAMES = /\.(png|jpe?g|gif|webp|avif|bmp|ico|svg)$/i;
const HEIF_NAMES = /\.(heic|heif|hif)$/i;

function be32(d, i) { return d.length < i + 4 ? 0 : ((d[i] << 24) | (d[i + 1] << 16) | (d[i + 2] << 8) | d[i + 3]) >>> 0; }
function le16(d, i) { return d.length < i + 2 ? 0 : d[i] | (d[i + 1] << 8); }
function le32(d, i) { return d.length < i + 4 ? 0 : (d[i] | (d[i + 1] << 8) | (d[i + 2] << 16) | (d[i + 3] << 24)); }

function jpegSize(d) {
  let i = 2;
  while (i + 9 < d.length) {
    if (d[i] !== 0xff) return null;
    const m = d[i + 1];
    const len = (d[i + 2] << 8) | d[i + 3];
    // Start-of-frame markers hold the size; C4, C8 and CC are other tables.
    if (m >= 0xc0 && m <= 0xcf && m !== 0xc4 && m !== 0xc8 && m !== 0xcc) {
      return [(d[i + 7] << 8) | d[i + 8], (d[i + 5] << 8) | d[i + 6]];
    }
    i += 2 + len;
  }
  return null;
}

function starts(d, magic, at = 0) {
  return magic.every((b, k) => d[at + k] === b);
}

// Pictures the command line reads but browsers do not decode.
const UNDECODED = [
  {format: 'TIFF', magic: [0x49, 0x49, 0x2a, 0x00], names: /\.tiff?$/i},
  {format: 'TIFF', magic: [0x4d, 0x4d, 0x00, 0x2a], names: /\.tiff?$/i},
  {format: 'XPM', magic: [...'/* XPM */'].map((c) => c.charCodeAt(0)), names: /\.xpm$/i},
];

// 'picture', 'undecoded' (with its format) or 'apple2' (anything else: the
// viewer decides), with the header's size when known.
export function classify(name, head) {
  for (const u of UNDECODED) {
    if (starts(head, u.magic) || u.names.test(name)) return {kind: 'undecoded', format: u.format};
  }
  if (head.length >= 12 && starts(head, [0x66, 0x74, 0x79, 0x70], 4)) {
    const brand = String.fromCharCode(...head.slice(8, 12));
    if (HEIF_BRANDS.includes(brand)) return {kind: 'undecoded', format: 'HEIC/HEIF'};
    if (brand === 'avif' || brand === 'avis') return {kind: 'picture'};
  }
  for (const k of KINDS) {
    if (starts(head, k.magic) && (!k.also || starts(head, k.also.slice(1), k.also[0]))) {
      return {kind: 'picture', size: k.size ? k.size(head) : null};
    }
  }
  if (HEIF_NAMES.test(name)) return {kind: 'undecoded', format: 'HEIC/HEIF'};
  if (/\.svg$/i.test(name) && /<svg/i.test(new TextDecoder().decode(head))) return {kind: 'picture'};
  return {kind: 'apple2'};
}

export function looksLikePictureName(name) {
  return PICTURE_NAMES.test(name);
}

// The picture upright (by its EXIF orientation) as sRGB RGBA, through the
// browser's decoder. Throws with a message for the page.
export async function decodePicture(blob, maxPixels) {
  let bitmap;
  try {
    bitmap = await createImageBitmap(blob, {imageOrientation: 'from-image',
                                            colorSpaceConversion: 'default',
                                            premultiplyAlpha: 'none'});
  } catch (e) {
    throw new Error('the browser could not decode this picture');
  }
  const w = bitmap.width, h = bitmap.height;
  if (w * h > maxPixels) {
    bitmap.close();
    throw new Error(`${w}×${h} is over the limit of ${maxPixels} pixels`);
  }
  const canvas = new OffscreenCanvas(w, h);
  const ctx = canvas.getContext('2d', {colorSpace: 'srgb', willReadFrequently: true});
  ctx.drawImage(bitmap, 0, 0);
  let rgba = new Uint8Array(ctx.getImageData(0, 0, w, h, {colorSpace: 'srgb'}).data.buffer);
  // A 2D canvas keeps colours multiplied by alpha, losing those under
  // transparent pixels; the command line keeps the stored colours and drops
  // alpha, so a picture with transparency is read through a texture instead.
  if (!opaque(rgba)) rgba = straightRgba(bitmap) || rgba;
  bitmap.close();
  return {w, h, rgba};
}

function opaque(rgba) {
  for (let i = 3; i < rgba.length; i += 4) if (rgba[i] !== 255) return false;
  return true;
}

// The bitmap's stored RGBA, unmultiplied, through WebGL; null where WebGL is
// missing or the picture is larger than a texture.
function straightRgba(bitmap) {
  const w = bitmap.width, h = bitmap.height;
  const gl = new OffscreenCanvas(1, 1).getContext('webgl2', {premultipliedAlpha: false});
  if (!gl) return null;
  const max = gl.getParameter(gl.MAX_TEXTURE_SIZE);
  if (w > max || h > max) return null;
  gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
  gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
  gl.pixelStorei(gl.PACK_ALIGNMENT, 1);
  const tex = gl.createTexture();
  gl.bindTexture(gl.TEXTURE_2D, tex);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, w, h, 0, gl.RGBA, gl.UNSIGNED_BYTE, bitmap);
  const fb = gl.createFramebuffer();
  gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
  gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, tex, 0);
  const out = new Uint8Array(w * h * 4);
  // The texture's first row is the picture's top row, and readPixels starts
  // at row 0, so the rows come out top to bottom.
  gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, out);
  const failed = gl.getError() !== gl.NO_ERROR;
  gl.deleteFramebuffer(fb);
  gl.deleteTexture(tex);
  gl.getExtension('WEBGL_lose_context')?.loseContext();
  return failed ? null : out;
}
