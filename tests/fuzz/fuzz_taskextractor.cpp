// To-do extraction and the to-do screen's tick: ticking a checklist item found in a
// body and extracting again finds that item on the same line with the new state.

#include "FuzzSupport.h"

#include "document/TaskExtractor.h"

#include <QDateTime>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString body = inputText(data, size);
    const QDateTime updated = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    const QList<Task> tasks = TaskExtractor::extract(QStringLiteral("n"), body, updated);
    int previousLine = -1;
    for (const Task& task : tasks) {
        fuzzCheck(!task.text.isEmpty() && task.text == task.text.trimmed(),
                  "a task text that is empty or untrimmed", body);
        fuzzCheck(task.lineIndex > previousLine, "tasks out of line order", body);
        previousLine = task.lineIndex;
    }

    for (const Task& task : tasks) {
        if (task.source != ChecklistItem)
            continue;
        const QString flipped = flipCheckboxInDelta(body, task.lineIndex, !task.isCompleted);
        if (flipped.isEmpty())
            continue; // the line's newline shares its op: nothing is written back
        bool found = false;
        for (const Task& again : TaskExtractor::extract(QStringLiteral("n"), flipped, updated)) {
            if (again.lineIndex != task.lineIndex)
                continue;
            found = true;
            fuzzCheck(again.source == ChecklistItem && again.isCompleted != task.isCompleted &&
                          again.text == task.text,
                      "the ticked item is not the one found", body + QStringLiteral("\nticked: ") + flipped);
        }
        fuzzCheck(found, "the ticked item is gone", body + QStringLiteral("\nticked: ") + flipped);
    }
    return 0;
}
