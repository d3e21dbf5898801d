// Paints the launcher's static background picture (our own art) and writes it as a PNG:
//   node tools/paint-background.mjs src/assets/background-static.png
// A dusk sky with a red moon over layered mountain ridges and drifting mist. Deterministic:
// the same script always paints the same picture.
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const WIDTH = 1600;
const HEIGHT = 900;

function mulberry32(seed) {
  return () => {
    seed |= 0;
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// One-dimensional value noise with a few octaves, for ridge lines.
function ridgeNoise(seed) {
  const random = mulberry32(seed);
  const points = Array.from({ length: 512 }, () => random());
  const smooth = (t) => t * t * (3 - 2 * t);
  const sample = (x) => {
    const i = Math.floor(x);
    const f = x - i;
    const a = points[((i % 512) + 512) % 512];
    const b = points[(((i + 1) % 512) + 512) % 512];
    return a + (b - a) * smooth(f);
  };
  return (x) => {
    let value = 0;
    let amplitude = 1;
    let frequency = 1;
    let total = 0;
    for (let octave = 0; octave < 5; octave++) {
      value += sample(x * frequency) * amplitude;
      total += amplitude;
      amplitude *= 0.5;
      frequency *= 2.1;
    }
    return value / total;
  };
}

const mix = (a, b, t) => a + (b - a) * t;
const mixColour = (a, b, t) => [mix(a[0], b[0], t), mix(a[1], b[1], t), mix(a[2], b[2], t)];
const clamp01 = (v) => Math.min(1, Math.max(0, v));

const SKY_TOP = [8, 8, 20];
const SKY_MID = [34, 16, 36];
const SKY_HORIZON = [96, 30, 38];
const MOON = [255, 120, 100];
const MOON_X = WIDTH * 0.66;
const MOON_Y = HEIGHT * 0.34;
const MOON_R = HEIGHT * 0.09;

const RIDGES = [
  { base: 0.56, height: 0.22, scale: 3.2, seed: 11, colour: [46, 22, 40], mist: 0.55 },
  { base: 0.64, height: 0.2, scale: 4.5, seed: 23, colour: [30, 16, 30], mist: 0.4 },
  { base: 0.73, height: 0.17, scale: 6.0, seed: 37, colour: [18, 11, 20], mist: 0.25 },
  { base: 0.84, height: 0.14, scale: 8.0, seed: 53, colour: [9, 7, 12], mist: 0.1 },
].map((ridge) => ({ ...ridge, noise: ridgeNoise(ridge.seed) }));

function skyColour(x, y) {
  const t = y / HEIGHT;
  let colour = t < 0.45 ? mixColour(SKY_TOP, SKY_MID, t / 0.45) : mixColour(SKY_MID, SKY_HORIZON, clamp01((t - 0.45) / 0.3));
  const distance = Math.hypot(x - MOON_X, y - MOON_Y);
  const glow = Math.exp(-((distance / (MOON_R * 4.5)) ** 2)) * 0.55;
  colour = mixColour(colour, MOON, glow);
  if (distance < MOON_R) {
    const edge = clamp01((MOON_R - distance) / 2);
    colour = mixColour(colour, [255, 150, 128], edge);
  }
  return colour;
}

function paint() {
  const random = mulberry32(7);
  const stars = Array.from({ length: 260 }, () => ({
    x: random() * WIDTH,
    y: random() * HEIGHT * 0.5,
    brightness: 0.3 + random() * 0.7,
  }));
  const pixels = new Float32Array(WIDTH * HEIGHT * 3);
  const ridgeTops = RIDGES.map((ridge) =>
    Float32Array.from({ length: WIDTH }, (_, x) => HEIGHT * (ridge.base - ridge.height * ridge.noise((x / WIDTH) * ridge.scale))),
  );
  for (let y = 0; y < HEIGHT; y++) {
    for (let x = 0; x < WIDTH; x++) {
      let colour = skyColour(x, y);
      RIDGES.forEach((ridge, index) => {
        const top = ridgeTops[index][x];
        if (y >= top) {
          // Mist pools in the valleys: lighter just below each ridge line.
          const depth = clamp01((y - top) / (HEIGHT * 0.12));
          colour = mixColour(mixColour(ridge.colour, SKY_HORIZON, ridge.mist * 0.5), ridge.colour, depth);
        } else if (top - y < HEIGHT * 0.04) {
          const haze = 1 - (top - y) / (HEIGHT * 0.04);
          colour = mixColour(colour, SKY_HORIZON, haze * ridge.mist * 0.35);
        }
      });
      const offset = (y * WIDTH + x) * 3;
      pixels[offset] = colour[0];
      pixels[offset + 1] = colour[1];
      pixels[offset + 2] = colour[2];
    }
  }
  for (const star of stars) {
    const x = Math.round(star.x);
    const y = Math.round(star.y);
    if (y >= ridgeTops[0][x] - 2) continue;
    const offset = (y * WIDTH + x) * 3;
    for (let c = 0; c < 3; c++) pixels[offset + c] = mix(pixels[offset + c], 235, star.brightness);
  }
  return pixels;
}

function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

function encodePng(pixels) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(WIDTH, 0);
  header.writeUInt32BE(HEIGHT, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // RGB
  const stride = WIDTH * 3 + 1;
  const raw = Buffer.alloc(stride * HEIGHT);
  for (let y = 0; y < HEIGHT; y++) {
    raw[y * stride] = 0;
    for (let i = 0; i < WIDTH * 3; i++) raw[y * stride + 1 + i] = Math.round(clamp01(pixels[y * WIDTH * 3 + i] / 255) * 255);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const target = process.argv[2];
if (!target) {
  console.error('usage: node tools/paint-background.mjs OUTPUT.png');
  process.exit(2);
}
writeFileSync(target, encodePng(paint()));
