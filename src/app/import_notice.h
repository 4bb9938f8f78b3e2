// The reader-warning notice shown after an import has been committed: one modal message with "OK".
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace varnel {

// Shows `text` (the grouped lines of importWarningNotice) and returns once the user dismissed it.
void showImportNotice(QWidget* parent, const std::string& text);

}  // namespace varnel
