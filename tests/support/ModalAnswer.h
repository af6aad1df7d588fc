#pragma once

// Answers modal dialogs and popup menus that the code under test opens and waits on.

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// Answers the next modal widget (a dialog run with exec) or, with `popup`, the next
// popup menu, from inside its event loop. The handler gets the widget once it is shown
// and passes `accept`; when none shows up in time, nothing is done and the caller's own
// checks fail.
// The returned timer is the answerer: a caller that expects no dialog deletes it
// once the code under test has returned, so it can never answer a later one.
// With an `owner` the answerer dies with it, so one that never found its dialog cannot
// answer a later test's.
inline QPointer<QTimer> answerNext(std::function<bool(QWidget*)> accept,
                                   std::function<void(QWidget*)> handler, bool popup, int timeoutMs,
                                   QObject* owner = nullptr)
{
    auto* timer = new QTimer(owner);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, accept, handler, popup, timeoutMs] {
        QWidget* modal = popup ? QApplication::activePopupWidget() : QApplication::activeModalWidget();
        if (modal && (!accept || accept(modal))) {
            timer->stop();
            timer->deleteLater();
            handler(modal);
        } else if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
    return timer;
}

inline QPointer<QTimer> answerNextModal(std::function<void(QWidget*)> handler, int timeoutMs = 5000)
{
    return answerNext({}, std::move(handler), false, timeoutMs);
}

template <typename Widget>
QPointer<QTimer> answerNextModalOf(std::function<void(Widget*)> handler, int timeoutMs = 5000)
{
    return answerNext([](QWidget* w) { return qobject_cast<Widget*>(w) != nullptr; },
                      [handler](QWidget* w) { handler(qobject_cast<Widget*>(w)); }, false, timeoutMs);
}

// The same, owned by `context` (usually the test object).
template <typename Widget>
QPointer<QTimer> answerNextModal(QObject* context, std::function<void(Widget*)> handler, int timeoutMs = 5000)
{
    return answerNext([](QWidget* w) { return qobject_cast<Widget*>(w) != nullptr; },
                      [handler](QWidget* w) { handler(qobject_cast<Widget*>(w)); }, false, timeoutMs,
                      context);
}

inline void answerNextPopup(std::function<void(QWidget*)> handler, int timeoutMs = 5000)
{
    answerNext({}, std::move(handler), true, timeoutMs);
}
