#pragma once
// Scroll areas as assistive technology reads them: their children are the viewport, the scroll bars that show
// and the corner widget, as Qt's own reading has them, but an index that no longer names a child answers with
// nothing. Qt's own reads that list anew on every call and indexes it unchecked, so a screen reader that counted
// the children before a scroll bar went away (a window shrinking, a page switching) read past the list and the
// program crashed. Item views and text editors keep Qt's own readings.
namespace zv::app::ui_kit {

// Once, after the application object exists and before assistive technology first asks for a scroll area.
void installAccessibleScrollAreas();

}  // namespace zv::app::ui_kit
