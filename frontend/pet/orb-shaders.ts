// The orb's shaders: a full-canvas quad, and a ray march through a glowing
// sphere filled with a slowly warping fractal of gyroid sheets and drifting
// sparks.

export const orbVertexShader = `
attribute vec2 aPos;
varying vec2 vUv;
void main() {
  vUv = aPos * 0.5 + 0.5;
  gl_Position = vec4(aPos, 0.0, 1.0);
}
`

export const orbFragmentShader = `
precision highp float;
varying vec2 vUv;

uniform float uTime;
uniform vec3 uColor1;
uniform vec3 uColor2;
uniform float uSphereRadius;
uniform float uEdgeFade;
uniform float uFractalScale;
uniform float uFractalMult;
uniform float uGlowIntensity;
uniform float uFractalWarpSpeed;
uniform float uSphereSpin;
uniform float uAberration;
uniform float uParticleDensity;
uniform vec3 uRo;
uniform vec3 uFwd;
uniform vec3 uRight;
uniform vec3 uUp;
uniform float uTanHalf;

// Columns (c, s) and (-s, c): (p, q) becomes (p c - q s, p s + q c).
mat2 rot(float a) {
  float c = cos(a);
  float s = sin(a);
  return mat2(c, s, -s, c);
}

float hash(vec2 p) {
  return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453);
}

float hash31(vec3 p) {
  p = fract(p * 0.1031);
  p += dot(p, p.yzx + 33.33);
  return fract((p.x + p.y) * p.z);
}

// A smooth minimum whose factor 1.12 lets neighbouring sheets bulge together.
float smin(float a, float b, float k) {
  float h = clamp(0.5 + 0.5 * (b - a) / k, 0.0, 1.0);
  return mix(b, a, h) - k * h * (1.12 - h);
}

vec3 palette(float t) {
  return mix(uColor1, uColor2, sin(1.4 * t) * 0.5 + 0.5);
}

float map(vec3 p) {
  float d = 100.2;
  float s = 0.4;
  p += vec3(12.6, 4.4, 5.569);
  for (int i = 0; i < 3; i++) {
    p.xy = rot(uTime * uFractalWarpSpeed + 0.2) * p.xy;
    p.yz = rot(uTime * uFractalWarpSpeed * 1.5 - 0.1) * p.yz;
    float g = dot(sin(p), cos(p.zxy));
    float gyroid = sqrt(g * g + 0.055) - 0.137;
    d = smin(d, gyroid / abs(s), 0.15);
    p *= uFractalScale;
    s *= uFractalMult;
    p += vec3(-1.7, 1.2, 3.5);
  }
  return d;
}

vec2 intersectSphere(vec3 ro, vec3 rd, float r) {
  float b = dot(ro, rd);
  float c = dot(ro, ro) - r * r;
  float h = b * b - c;
  if (h < 0.0) return vec2(0.0);
  h = sqrt(h);
  return vec2(-b - h, -b + h);
}

void main() {
  float R = uSphereRadius;
  vec2 n = (vUv - 0.5) * 2.0;
  vec3 rd = normalize(uFwd + uRight * n.x * uTanHalf + uUp * n.y * uTanHalf);
  vec3 ro = uRo;
  mat2 spin = rot(uSphereSpin);
  ro.xz = spin * ro.xz;
  rd.xz = spin * rd.xz;

  vec2 hit = intersectSphere(ro, rd, R);
  if (hit.y <= 0.0) {
    gl_FragColor = vec4(0.0);
    return;
  }

  // Jittering the start per pixel trades banding for fine grain.
  float t = max(0.0, hit.x) + hash(gl_FragCoord.xy) * 0.20;
  vec3 glow = vec3(0.0);
  for (int i = 0; i < 80; i++) {
    if (t > hit.y) break;
    vec3 p = ro + rd * t;
    float d = map(p);
    float fade = smoothstep(0.0, 1.0, (R - length(p)) / uEdgeFade);
    float intensity = uGlowIntensity / (abs(d) + 0.029) * fade;
    float phase = 0.1 * uTime - 0.4 * length(p);
    vec3 colour = vec3(
      palette(phase + 0.1 * uAberration).r,
      palette(phase).g,
      palette(phase - 0.1 * uAberration).b
    );
    glow += colour * intensity;

    vec3 q = 25.0 * p + vec3(1.5 * uTime, -2.0 * uTime, 0.5 * uTime);
    vec3 spark = vec3(0.0);
    if (hash31(floor(q)) >= 1.0 - uParticleDensity) {
      float brightness = 0.0015 / (length(fract(q) - 0.5) + 0.005);
      spark = vec3(1.0) * brightness * 25.0 * intensity;
    }
    glow += spark + glow * spark * 2.5;
    t += max(0.7 * abs(d), 0.02);
  }

  if (hit.x > 0.0) {
    vec3 N = normalize(ro + rd * hit.x);
    float rim = 0.5 - max(0.0, -dot(rd, N));
    float rim2 = rim * rim;
    glow += uColor1 * rim2 * rim2 * 0.35;
  }

  glow = glow / (1.3 + glow);
  glow = pow(glow, vec3(0.4545));

  float dc = length(ro - rd * dot(ro, rd));
  float a = smoothstep(0.0, 1.0, (R - dc) / 0.12);
  gl_FragColor = vec4(glow * a, a);
}
`
