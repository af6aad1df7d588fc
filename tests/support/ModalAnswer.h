#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QObject>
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
inline QPointer<QTimer> answerNext(std::function<bool(QWidget*)> accept,
                                   std::function<void(QWidget*)> handler, bool popup, int timeoutMs)
{
    auto* timer = new QTimer;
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

template <typename Widget> void answerNextModalOf(std::function<void(Widget*)> handler, int timeoutMs = 5000)
{
    answerNext([](QWidget* w) { return qobject_cast<Widget*>(w) != nullptr; },
               [handler](QWidget* w) { handler(qobject_cast<Widget*>(w)); }, false, timeoutMs);
}

inline void answerNextPopup(std::function<void(QWidget*)> handler, int timeoutMs = 5000)
{
    answerNext({}, std::move(handler), true, timeoutMs);
}
