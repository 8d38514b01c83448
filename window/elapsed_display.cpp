// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The brenzolo authors

#include "elapsed_display.h"

#include <QAccessibleWidget>

namespace {

// Serves the text an ElapsedDisplay currently shows to assistive tools. Constructing a display
// installs AccessibleFor as a Qt accessibility factory; when Qt asks it for a display's interface,
// it builds this adapter. The adapter answers both the widget queries and the text-interface
// queries through shown(), so the two always agree.
class AccessibleElapsedDisplay final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit AccessibleElapsedDisplay(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::StaticText)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        // Without a name of its own it reads as a plain label does.
        if (t == QAccessible::Value ||
            (t == QAccessible::Name && widget()->accessibleName().isEmpty()))
            return shown();
        // A name that has been set, the description and the other kinds come from the widget's own
        // properties.
        return QAccessibleWidget::text(t);
    }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        // The cast must come before the conversion to void*: with two bases, the text interface's
        // address differs from this object's.
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // Read-only text with no caret and no selection.
    void selection(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        // The end offset is exclusive and mid() takes a length: on "125", offsets 1 and 3 give
        // mid(1, 2), "25".
        return shown().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(shown().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    // Reads the label on each query, keeping no copy to go stale. The unchecked cast relies on
    // AccessibleFor's class-name test.
    QString shown() const { return static_cast<const QLabel *>(object())->text(); }
};

QAccessibleInterface *AccessibleFor(const QString &className, QObject *object)
{
    if (className == u"ElapsedDisplay" && object && object->isWidgetType())
        return new AccessibleElapsedDisplay(static_cast<QWidget *>(object));
    // Null lets Qt go on to other factories and base class names.
    return nullptr;
}

} // namespace

ElapsedDisplay::ElapsedDisplay(QWidget *parent) : QLabel(parent)
{
    // Once for the program, before anything asks for this display's interface.
    [[maybe_unused]] static const bool factoryInstalled = [] {
        QAccessible::installFactory(AccessibleFor);
        return true;
    }();
}
