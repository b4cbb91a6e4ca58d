// The window system beneath the drawing interface: what the graphics layer needs from a real
// window (TGrImage) or from the off-screen stand-in that headless runs and tests use.
#pragma once

#include <optional>
#include <string>

#include "Graph/Surface.h"

namespace kevo {

class GraphFrontEnd {
 public:
  virtual ~GraphFrontEnd() = default;

  // The usable desktop area (left, top, right, bottom); none when it cannot be had.
  virtual std::optional<PixelRect> WorkArea() = 0;
  // Width and height of the screen, used when the work area cannot be had.
  virtual PixelRect ScreenArea() = 0;
  // The application's title; the window's caption is this followed by " Graphics".
  virtual std::string ApplicationTitle() { return "kevo"; }

  // Creates the (hidden) window with the given caption and client size. It presents
  // `backing`, which stays valid and of that size until DestroyWindow.
  virtual void CreateWindow(const std::string& caption, const Surface* backing) = 0;
  virtual void DestroyWindow() = 0;
  virtual void ShowWindow() = 0;
  virtual void HideWindow() = 0;
  virtual bool WindowShown() const = 0;
  virtual void MoveWindow(int left, int top) = 0;
  // Copies this rectangle of the backing image onto the window now.
  virtual void Repaint(const PixelRect& area) = 0;
  // Handles all pending window events (keys, mouse, paint) without waiting.
  virtual void HandlePendingEvents() = 0;

  // Pixels per inch of the window, horizontally and vertically.
  virtual int PixelsPerInchX() { return 96; }
  virtual int PixelsPerInchY() { return 96; }
  // Colour depth of the screen in bits per pixel.
  virtual int ColourDepth() { return 24; }
};

// Headless stand-in: a "window" of a fixed size that is never seen. Headless key-script runs
// use 1024 x 768 unless another size is asked for, so pictures have fixed pixel positions.
class OffscreenFrontEnd : public GraphFrontEnd {
 public:
  explicit OffscreenFrontEnd(int width = 1024, int height = 768) : width_(width), height_(height) {}

  std::optional<PixelRect> WorkArea() override { return PixelRect{0, 0, width_, height_}; }
  PixelRect ScreenArea() override { return {0, 0, width_, height_}; }
  void CreateWindow(const std::string& caption, const Surface* backing) override {
    caption_ = caption;
    backing_ = backing;
    exists_ = true;
  }
  void DestroyWindow() override {
    exists_ = false;
    shown_ = false;
    backing_ = nullptr;
  }
  void ShowWindow() override { shown_ = exists_; }
  void HideWindow() override { shown_ = false; }
  bool WindowShown() const override { return shown_; }
  void MoveWindow(int, int) override {}
  void Repaint(const PixelRect&) override { ++repaints_; }
  void HandlePendingEvents() override {}

  const std::string& Caption() const { return caption_; }
  bool WindowExists() const { return exists_; }
  int Repaints() const { return repaints_; }

 private:
  int width_;
  int height_;
  std::string caption_;
  const Surface* backing_ = nullptr;
  bool exists_ = false;
  bool shown_ = false;
  int repaints_ = 0;
};

}  // namespace kevo
