// platform/ui: the application framework the suite's windowed programs are written in, over
// Qt 6 Widgets: windows that handle their messages in one message function each, command
// routing with state queries, menus, accelerators, strings, toolbars and dialogs from resource
// tables in code, control bars, timers, dropped files, drawing through device contexts with
// COLORREF colours, message boxes, the tray icon and SendMessage across threads.
// Windows, widgets and device contexts belong to the user-interface thread. SendMessage,
// PostMessage and MessageBoxFromAnyThread may be called from any thread. Programs own their
// window objects; the framework owns the widgets behind them.
// This header pulls in the whole framework; the topics live in the headers below.
#pragma once
#include "platform/base/base.h"
#include "platform/kernel/threads.h"
#include "platform/ui/application.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/control_bars.h"
#include "platform/ui/copy_data.h"
#include "platform/ui/device_context.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/document.h"
#include "platform/ui/key_input.h"
#include "platform/ui/plain_windows.h"
#include "platform/ui/resources.h"
#include "platform/ui/types.h"
#include "platform/ui/window.h"
// Parts in headers of their own that build on the ones above.
#include "platform/ui/list_view.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/splitter.h"
#include "platform/ui/tree_view.h"
#include "platform/ui/up_down.h"
#include "platform/ui/views.h"
