// The page's main cases in Debian's headless Firefox ESR, driven over
// WebDriver BiDi by the same puppeteer-core. Full screen is refused under
// automation there, so it is left to the Chromium suite.
'use strict';

const { defineMainCases } = require('./main_cases');

defineMainCases('firefox');
