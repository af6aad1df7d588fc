#pragma once

#include <QString>
#include <QUrl>

namespace OmbrFeedback {

struct Config {
    QString appId;
    QUrl endpoint; // base address of the feedback service
};

} // namespace OmbrFeedback
