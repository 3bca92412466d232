#pragma once
// The pieces of the chat input: reply bar, toolbar buttons, the text field and the
// floating send button.
#include "widgets/long_text_edit.h"
#include "widgets/pc/line_icons.h"
#include "widgets/pressable.h"

#include <QAbstractButton>

class QLabel;
class QVariantAnimation;
class QGraphicsDropShadowEffect;

// A one-line text that ends in an ellipsis when it does not fit.
class ElidedText : public QWidget
{
    Q_OBJECT
public:
    explicit ElidedText(QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

// The strip above the toolbar while a message is being answered.
class ChatReplyBar : public QWidget
{
    Q_OBJECT
public:
    explicit ChatReplyBar(QWidget *parent = nullptr);
    void setPreview(const QString &text);
    QString preview() const;
    Pressable *closeButton() const { return m_close; }

signals:
    void cancelRequested();

private:
    ElidedText *m_text;
    Pressable *m_close;
};

// A 32 x 32 toolbar target with its 20 px line icon.
class ChatToolButton : public Pressable
{
    Q_OBJECT
public:
    ChatToolButton(LineIcon icon, const QString &tip, QWidget *parent = nullptr);
    void setIconColor(QColor color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    LineIcon m_icon;
    QColor m_color;
};

// The burn-after-reading button: the flame and the setting in force, "(10s)" in red.
class ChatBurnButton : public Pressable
{
    Q_OBJECT
public:
    explicit ChatBurnButton(QWidget *parent = nullptr);
    void setSeconds(qint64 seconds);
    QString label() const;

private:
    QLabel *m_icon;
    QLabel *m_label;
};

// The input's text field; key handling sits in the input around it. A pasted megabyte
// keeps it quick (LongTextEdit).
class ChatTextEdit : public LongTextEdit
{
    Q_OBJECT
public:
    static constexpr int Height = 140;
    explicit ChatTextEdit(QWidget *parent = nullptr);
    // An input method shows uncommitted text at the caret.
    bool isComposing() const;

protected:
    // Dragged files are the pane's to send, not text to insert.
    bool canInsertFromMimeData(const QMimeData *source) const override;
};

// "发送" on green, darker with a soft shadow under the pointer.
class ChatSendButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ChatSendButton(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QColor currentBackground() const { return m_current; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHover(bool on);

    QColor m_current;
    QVariantAnimation *m_anim;
    QGraphicsDropShadowEffect *m_shadow;
};
