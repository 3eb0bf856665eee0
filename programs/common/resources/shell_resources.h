// The parts of the resource tables that the programs built on the shell share: the toolbar
// pictures of the transport buttons, the command bar's labels, the volume label, the menu
// items and status texts of the shared commands, the accelerators and the panel bar's
// template. Each program puts them into its own table beside its own parts.
#pragma once
#include <QColor>
#include <QImage>
#include <map>
#include <vector>

#include "platform/ui/ui.h"

class QFont;
class QPainter;

namespace shell {

// ---- pictures --------------------------------------------------------------------------------
QColor Ink();
// A triangle in the box (x, y, w, h), its point to the right or to the left.
void Triangle(QPainter& p, double x, double y, double w, double h, bool right, const QColor& c);
// The main toolbar's transport buttons from x, 20 pixels each: previous, rewind, play,
// pause, stop, forward and next. The x after them.
int DrawTransportButtons(QPainter& p, int x);
// The About button at x, its question mark in `font` (pixel size and weight are set here),
// and after it the picture the Play button shows while playing.
void DrawAboutAndPlayingButtons(QPainter& p, int x, QFont font);
// The command bar's pictures: one label of 16 x 8 for each button.
QImage CommandBarLabels(const std::vector<const char*>& labels);
// The label above the panel's volume slider.
QImage VolumeLabel();

// ---- menus, accelerators, strings ------------------------------------------------------------
// Previous, play, pause, stop and next with their keys.
std::vector<MenuItemTemplate> TransportItems();
// Repeat, random and intro.
std::vector<MenuItemTemplate> MovementItems();
// The transport items, then the movement items.
std::vector<MenuItemTemplate> PlayItems();
// Opening and saving a play list.
std::vector<MenuItemTemplate> PlayListItems();
// The File menu: open, the program's items, the play list's, the recent files and exit.
std::vector<MenuItemTemplate> FileItems(const std::vector<MenuItemTemplate>& afterOpen);
// The Settings menu: the settings sheet, the program's second item, the volume and effect
// popups, and the program's items after them.
std::vector<MenuItemTemplate> SettingsItems(const MenuItemTemplate& second,
                                            const std::vector<MenuItemTemplate>& effects,
                                            const std::vector<MenuItemTemplate>& tail);
// The panel's menu: open, the program's file items, the play list's, the settings sheet and
// the program's second settings item, the volume, effect and play popups, and the program's
// items after them.
std::vector<MenuItemTemplate> PanelMenuItems(const std::vector<MenuItemTemplate>& fileItems,
                                             const MenuItemTemplate& secondSetting,
                                             const std::vector<MenuItemTemplate>& effects,
                                             const std::vector<MenuItemTemplate>& tail);
// The Help menu: the topics, and the About box.
MenuItemTemplate HelpMenu(const char* topics, const char* about);
// The volume popup: 200 % to 25 %.
std::vector<MenuItemTemplate> VolumeItems();
// The View menu's items for the toolbar, the status bar, the panel bar and the command bar.
std::vector<MenuItemTemplate> BarItems();
// Ctrl+O, F1 and the transport keys.
std::vector<AcceleratorEntry> MainAccelerators();
// The idle message and the status texts and tooltips of the shared commands.
void AddSharedStrings(std::map<UINT, const char*>& strings);

// ---- the table's pictures ---------------------------------------------------------------------
// The main toolbar's and the command bar's strips, the panel picture and the icons that
// the program draws, with the meters and the volume label that the programs share.
void AddShellPictures(ResourceTable& table, ImageMaker mainToolBar, ImageMaker commandBar, ImageMaker panel,
                      ImageMaker appIcon, ImageMaker trayIcon);

// ---- dialogs -----------------------------------------------------------------------------------
// The panel bar: the panel picture of pictureWidth dialog units with the seek slider under
// it, and the volume column (label, value, slider) at volumeX.
DialogTemplate PanelBarTemplate(int width, int pictureWidth, int volumeX);

}  // namespace shell
