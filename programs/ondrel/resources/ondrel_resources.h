// Ondrel's resource table: the tone dialogs' templates, the menus, the accelerators and the
// command prompts. Registered once, before the first window that needs them.
#pragma once

void RegisterOndrelDialogs();
