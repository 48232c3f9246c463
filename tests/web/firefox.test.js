// The page's main cases in Debian's headless Firefox ESR, driven over
// WebDriver BiDi by the same puppeteer-core. Full screen is refused under
// automation there, so it is left to the Chromium suite.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { WEB_BUILD } = require('./support');
const { openPage, runsOf, waitForRuns } = require('./browsers');
const { defineMainCases } = require('./main_cases');

defineMainCases('firefox');

// Firefox keeps its window at least about 500 px wide, still narrower than
// the picture. Its scroll bars take room, unlike Chromium's on a phone.
test('firefox: in a narrow window the example is brought into view, with no scroll bar inside the view over the picture', async () => {
  const own = await openPage('firefox', { screenWidth: 360, screenHeight: 740 });
  try {
    const { page } = own;
    const runs = await runsOf(page);
    await page.click('#example');
    await waitForRuns(page, runs + 1);
    const shots = path.join(WEB_BUILD, 'screenshots');
    fs.mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: path.join(shots, 'firefox-example-narrow.png') });
    const look = await page.evaluate(() => {
      const view = document.getElementById('view');
      const canvas = document.getElementById('stereogram').getBoundingClientRect();
      return { innerHeight, top: canvas.top, bottom: canvas.bottom, inner: view.scrollHeight > view.clientHeight };
    });
    assert.ok(look.top >= 0 && look.bottom <= look.innerHeight, JSON.stringify(look));
    assert.equal(look.inner, false, 'no vertical scroll bar inside the view');
  } finally {
    await own.browser.close();
  }
});
