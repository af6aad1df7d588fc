#pragma once

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// Runs `answer` on the next modal dialog of type T once it is up (a question box, a
// warning, a file dialog). The polling timer belongs to `context`, so a dialog that
// never came cannot be answered by a later test; after about five seconds it gives up.
template <typename T> void answerNextModal(QObject* context, std::function<void(T*)> answer)
{
    auto* timer = new QTimer(context);
    timer->setInterval(20);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, tries, answer] {
        T* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog && ++*tries <= 250)
            return;
        timer->stop();
        timer->deleteLater();
        if (dialog)
            answer(dialog);
    });
    timer->start();
}
