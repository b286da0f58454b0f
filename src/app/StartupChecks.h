#pragma once

class RegStore;

// Tells the user, once, when the settings database could not be used as it was:
// moved aside because it was damaged, or not opened at all.
void ReportSettingsStoreState(const RegStore& store);
