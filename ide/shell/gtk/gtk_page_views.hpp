#pragma once
// The page windows of the GTK shell (see ide/shell/page_views.hpp). Only gtk_shell.cpp makes them;
// this header is private to the shell.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "ide/shell/page_views.hpp"

namespace morvik::ide::shell {

// What the page windows need of the shell.
struct PageViewsSeam {
  std::function<void(std::function<void()>)> post;  // runs work on the main thread
  std::function<bool()> on_main_thread;
  std::function<GtkOverlay*()> main_overlay;  // main thread only; null without a main window
  std::function<WebKitWebView*()> main_view;  // main thread only
};

std::shared_ptr<PageViews> make_gtk_page_views(PageViewsSeam seam, std::filesystem::path data_folder);

}  // namespace morvik::ide::shell
