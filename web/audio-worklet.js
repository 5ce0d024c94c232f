// Plays the mixed sound the game hands over: chunks of interleaved 16-bit
// stereo samples, queued in order; silence when the queue runs dry. Reports
// how many of the frames it was given it has played (silence does not
// count), so the page keeps the queue short.
class MorivelOut extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];
    this.at = 0; // next frame of chunks[0]
    this.played = 0;
    this.quanta = 0;
    this.port.onmessage = (e) => this.chunks.push(e.data);
  }
  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0], right = out[1] || out[0];
    let i = 0;
    while (i < left.length && this.chunks.length) {
      const c = this.chunks[0];
      const frames = c.length >> 1;
      const n = Math.min(left.length - i, frames - this.at);
      for (let k = 0; k < n; k++) {
        left[i + k] = c[2 * (this.at + k)] / 32768;
        right[i + k] = c[2 * (this.at + k) + 1] / 32768;
      }
      i += n;
      this.at += n;
      this.played += n;
      if (this.at >= frames) {
        this.chunks.shift();
        this.at = 0;
      }
    }
    for (; i < left.length; i++) left[i] = right[i] = 0;
    if (++this.quanta % 8 === 0) this.port.postMessage(this.played);
    return true;
  }
}
registerProcessor("morivel-out", MorivelOut);
