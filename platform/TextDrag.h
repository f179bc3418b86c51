#pragma once

// Dragging plain text out of a widget, and what a drop onto a widget
// carries. The Qt implementation runs a QDrag; tests install a runner that
// delivers drops itself.

#include <functional>
#include <string>

class QMimeData;
class QWidget;

// A drag about to start: the text it carries, the widget it starts from and
// its rectangle in that widget's coordinates (x, y: the mouse point).
struct TextDragRequest {
    QWidget* source = nullptr;
    std::string text; // UTF-8
    int x = 0, y = 0, width = 0, height = 0;
};

// Runs the drag and returns once it ended (dropped anywhere or cancelled).
// Drops onto the program's own widgets are delivered while it runs.
void runTextDrag(const TextDragRequest& request);

// Replaces the platform's drag (tests); an empty function restores it.
void setTextDragRunner(std::function<void(const TextDragRequest&)> runner);

// The content of a drag as a drop target sees it.
struct DragItem {
    bool TextAvailable = false;
    std::string Text; // UTF-8; "" without text
    // Raw data of the private kind "objectID" (accepted, not used).
    bool ObjectIDAvailable = false;
};

// The private MIME type that carries "objectID" raw data.
inline constexpr const char* kObjectIDMimeType = "application/x-castorel-objectid";

// What the data of a Qt drag holds, and whether a drop target that takes
// text and "objectID" data accepts it.
DragItem dragItemFromMimeData(const QMimeData& data);
bool dragItemAccepted(const DragItem& item);
