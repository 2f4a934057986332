#pragma once

// Makes every renderer built without its own device list take one device per QScreen, in the
// order Qt lists them (the primary screen first). Safe to call more than once.
void InstallScreenDevices();
