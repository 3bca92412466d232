#pragma once
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// "添加好友": search the server's users by ID or phone number and open a found user's detail.
class DesktopAddFriendDialog : public QWidget
{
    Q_OBJECT
public:
    explicit DesktopAddFriendDialog(QWidget *parent = nullptr);

    // What the result area shows: "loading", "hint" (tap to search), "empty" (no results),
    // "none" or "list".
    enum class Area { Loading, Hint, Empty, None, List };
    Area area() const { return m_area; }

    QLineEdit *field() const { return m_field; }
    QPushButton *searchButton() const { return m_searchButton; }
    QToolButton *clearButton() const { return m_clear; }
    // The rows of the list, in result order.
    QList<QWidget *> resultRows() const;
    bool isLoading() const { return m_loading; }

    QCoro::Task<void> search(QString text);
    // The user id of a result record: "id", else "userId", as an integer or a decimal text.
    static std::optional<qint64> userIdOf(const Json &record);

    // Opens a user's detail (the friend-detail dialog unless replaced; null restores it).
    using DetailOpener = std::function<void(QWidget *context, qint64 userId)>;
    static void setDetailOpener(DetailOpener opener);

private:
    void refreshResults();
    void openRow(int index);

    QLineEdit *m_field = nullptr;
    QToolButton *m_clear = nullptr;
    QPushButton *m_searchButton = nullptr;
    QWidget *m_buttonSpinner = nullptr;
    QWidget *m_resultHost = nullptr;
    QVBoxLayout *m_resultLayout = nullptr;
    QList<Json> m_results;
    bool m_loading = false;
    bool m_searched = false;
    quint64 m_searchSeq = 0;
    Area m_area = Area::None;
};
