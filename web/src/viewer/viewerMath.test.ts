import { describe, expect, test } from 'vitest';
import { bedHelpPrefix, clipPlanes, controlSpeeds, distanceLimits, extentChanged, framingDistance, isClick, sameFloats, viewDirection, type Vec3 } from './viewerMath';

describe('viewer camera arithmetic', () => {
  test.each([
    // distance, radius, near, far
    [400, 0.1, 4, 403],
    [0.5, 0.2, 0.02, 100],
    [200, 150, 2, 650],
    [100, 10, 1, 130],
  ])('from %d mm with radius %d: near %d, far %d', (distance, radius, near, far) => {
    const planes = clipPlanes(distance, radius);
    expect(planes.near).toBeCloseTo(near, 6);
    expect(planes.far).toBeCloseTo(far, 6);
  });

  test('a 0.2 mm part far away keeps the near plane at least 0.02 mm', () => {
    expect(clipPlanes(400, 0.1).near).toBeGreaterThanOrEqual(0.02);
    expect(clipPlanes(1, 0.9).near).toBe(0.02);
  });

  test('framing fits the narrower field of view', () => {
    const half = (35 * Math.PI) / 360;
    expect(framingDistance(100, 1.5)).toBeCloseTo((50 / Math.sin(half)) * 1.12, 6);
    expect(framingDistance(100, 0.5)).toBeCloseTo((50 / Math.sin(Math.atan(Math.tan(half) * 0.5))) * 1.12, 6);
    expect(framingDistance(2, 1)).toBeCloseTo((5 / Math.sin(half)) * 1.12, 6);
    expect(distanceLimits(100, 200)).toEqual({ min: 1, max: 2400 });
    expect(distanceLimits(1, 5)).toEqual({ min: 0.1, max: 100 });
  });

  test('named directions are normalised', () => {
    for (const name of ['iso', 'top', 'front', 'right'] as const) expect(Math.hypot(...viewDirection(name))).toBeCloseTo(1, 9);
    expect(viewDirection('iso')[2]).toBeCloseTo(1.4 / Math.hypot(1, 1, 1.4), 9);
  });

  test('speeds follow the host height', () => {
    const speeds = controlSpeeds(600);
    expect(speeds.rotate).toBeCloseTo((0.008 * 600) / (2 * Math.PI), 9);
    expect(speeds.zoom).toBeCloseTo(2.1445, 3);
    expect(controlSpeeds(0).rotate).toBeCloseTo(0.008 / (2 * Math.PI), 9);
  });

  test('geometry equality as 32-bit floats, clicks within 5 px', () => {
    expect(sameFloats(new Float32Array([1, 2, 3]), new Float32Array([1, 2, 3]))).toBe(true);
    expect(sameFloats(new Float32Array([1, 2, 3]), new Float32Array([1, 2, 3.0001]))).toBe(false);
    expect(sameFloats(new Float32Array([1, 2]), new Float32Array([1, 2, 3]))).toBe(false);
    expect(isClick({ x: 0, y: 0 }, { x: 3, y: 4 })).toBe(true);
    expect(isClick({ x: 0, y: 0 }, { x: 4, y: 4 })).toBe(false);
  });
});

describe('the help line under the beds', () => {
  test.each([
    [true, 3, -1, 'Các bàn từ trái sang phải · '],
    [true, 3, 1, ''],
    [true, 1, -1, ''],
    [false, 3, -1, ''],
  ])('bed shown %s, %i plates, plate %i shown: %j', (shown, plates, plate, prefix) => {
    expect(bedHelpPrefix(shown, plates, plate)).toBe(prefix);
  });
});

describe('refitting when the parts change size', () => {
  test.each<[string, Vec3 | null, Vec3, boolean]>([
    ['nothing framed yet', null, [48, 30, 4], true],
    ['an imported 108 mm block beside a 48 mm keychain', [48, 30, 4], [108, 60, 20], true],
    ['the model shrinks to a third', [108, 60, 20], [36, 30, 4], true],
    ['a ring a few millimetres wider', [48, 30, 4], [52, 30, 4], false],
    ['a 3 mm part 0.9 mm thicker (under a millimetre is the same size)', [40, 40, 3], [40, 40, 3.9], false],
    ['the same model rebuilt', [48, 30, 4], [48, 30, 4], false],
  ])('%s', (_case, framed, now, refit) => {
    expect(extentChanged(framed, now)).toBe(refit);
  });
});
