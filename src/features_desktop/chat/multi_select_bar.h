#pragma once
// The bar that covers the bottom of the chat pane in multi-select mode: the count of
// selected messages and "删除", "转发", "取消". Deleting is local and asks nothing;
// forwarding goes through the "转发" popup, one target after another with the messages
// in time order, and leaves the mode only when every copy went out.
#include "core/forward/forward_target.h"
#include "core/models/message_model.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>

class ChatSelectionController;
class QLabel;
class QVariantAnimation;

// A 13 px label button of the bar: plain or danger text, or the primary blue fill.
class PcBarButton : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { Text, Danger, Primary };
    PcBarButton(const QString &label, Kind kind, QWidget *parent = nullptr);
    QString label() const { return m_label; }
    bool isHovered() const { return m_hover; }
    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void retint();
    QString m_label;
    Kind m_kind;
    bool m_hover = false;
    bool m_pressed = false;
    qreal m_tint = 0; // 0 plain, 1 hovered; animated over 120 ms
    QVariantAnimation *m_anim;
};

class MultiSelectBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 56;
    // `convId` names the conversation the pane shows at the time of the action.
    MultiSelectBar(ChatSelectionController *selection, std::function<qint64()> convId, QWidget *parent = nullptr);

    QString countText() const;
    PcBarButton *deleteButton() const { return m_delete; }
    PcBarButton *forwardButton() const { return m_forward; }
    PcBarButton *cancelButton() const { return m_cancel; }

    // The selected messages still there (not recalled, deleted or burnt), oldest first.
    static QList<MessageModel> selectedMessages(qint64 convId, const QStringList &ids);
    void onMultiDelete();
    QCoro::Task<void> onMultiForward();
    // The forward loop, without the popup: every target in order, every message of `msgIds`
    // in that order, each as the store holds it when its copy is made (one gone meanwhile is
    // left out). True when all that was there went out; the first failure ends it.
    static QCoro::Task<bool> forwardAll(qint64 convId, QStringList msgIds, QList<ForwardTarget> targets);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void refresh();

    QPointer<ChatSelectionController> m_selection;
    std::function<qint64()> m_convId;
    QLabel *m_count;
    PcBarButton *m_delete;
    PcBarButton *m_forward;
    PcBarButton *m_cancel;
    bool m_forwarding = false;
};
