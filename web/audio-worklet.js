// Plays the mixed sound the game hands over: chunks of interleaved 16-bit
// stereo samples at the mixer's rate, queued in order, resampled (linearly)
// when the browser runs its audio at another rate; silence when the queue
// runs dry. Reports how many of the frames it was given it has played
// (silence does not count), so the page keeps the queue short.
class MorivelOut extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.step = options.processorOptions.rate / sampleRate; // source frames per output frame
    this.chunks = [];
    this.pos = 0; // position in chunks[0], in source frames
    this.done = 0; // frames of the chunks already let go
    this.quanta = 0;
    this.port.onmessage = (e) => this.chunks.push(e.data);
  }
  // Sample ch of source frame i counted from the start of chunks[0].
  sample(i, ch) {
    for (const c of this.chunks) {
      const frames = c.length >> 1;
      if (i < frames) return c[2 * i + ch] / 32768;
      i -= frames;
    }
    return null;
  }
  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0], right = out[1] || out[0];
    for (let i = 0; i < left.length; i++) {
      if (!this.chunks.length) {
        left[i] = right[i] = 0;
        continue;
      }
      const at = Math.floor(this.pos), frac = this.pos - at;
      for (let ch = 0; ch < 2; ch++) {
        const a = this.sample(at, ch), b = frac ? this.sample(at + 1, ch) : a;
        const v = b === null ? a : a + (b - a) * frac;
        (ch ? right : left)[i] = v;
      }
      this.pos += this.step;
      while (this.chunks.length && this.pos >= this.chunks[0].length >> 1) {
        const frames = this.chunks.shift().length >> 1;
        this.pos -= frames;
        this.done += frames;
      }
      if (!this.chunks.length) this.pos = 0;
    }
    if (++this.quanta % 4 === 0) this.port.postMessage(this.done + Math.floor(this.pos));
    return true;
  }
}
registerProcessor("morivel-out", MorivelOut);
