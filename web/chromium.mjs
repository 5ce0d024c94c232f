// Debian's Chromium for the browser test and the figures: headless, cut off
// from the network's background services, in a profile folder of its own.
import fs from "node:fs";
import puppeteer from "puppeteer-core";

export const CHROMIUM = "/usr/bin/chromium";

export function launch(profile, more = []) {
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", ...more];
  if (process.getuid?.() === 0) args.push("--no-sandbox"); // Chromium's sandbox refuses to run as root
  return puppeteer.launch({ executablePath: CHROMIUM, userDataDir: profile, args });
}

// The largest resident memory of the renderer processes of the browser with
// this profile, in MB.
export function rendererMb(profile) {
  let most = 0;
  for (const pid of fs.readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8");
      if (!cmd.includes("--type=renderer") || !cmd.includes(profile)) continue;
      const rss = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"));
      if (rss) most = Math.max(most, Number(rss[1]) / 1024);
    } catch {} // gone meanwhile
  }
  return Math.round(most);
}
