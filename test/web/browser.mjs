// Debian's Chromium, headless, driven by puppeteer-core: never a browser of
// puppeteer's own (none is downloaded). The executable is the CHROMIUM
// variable's, else `chromium` on the PATH.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import { accessSync, constants } from 'node:fs';
import puppeteer from 'puppeteer-core';

function chromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const directory of (process.env.PATH ?? '').split(delimiter)) {
    const candidate = join(directory, 'chromium');
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {}
  }
  throw new Error('no chromium on the PATH; set CHROMIUM to the browser to test with');
}

export async function launch() {
  const profile = await mkdtemp(join(tmpdir(), 'glimro-chromium-'));
  const args = [
    '--headless',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    `--user-data-dir=${profile}`,
    '--window-size=1100,1000',
  ];
  // Chromium's sandbox refuses to start as root (CI runs so).
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: chromium(),
    headless: true,
    args,
    ignoreDefaultArgs: ['--enable-automation'],
    defaultViewport: { width: 1000, height: 900 },
  });
  return {
    browser,
    async close() {
      await browser.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}
