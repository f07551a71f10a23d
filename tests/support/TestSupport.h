#pragma once

#include <QString>

// Paths of the source tree that tests use.
namespace TestSupport {
inline QString sourceDir() { return QStringLiteral(VANTREL_SOURCE_DIR); }
inline QString backendDir() { return QStringLiteral(VANTREL_BACKEND_DIR); }
inline QString fixturesDir() { return QStringLiteral(VANTREL_FIXTURES_DIR); }
} // namespace TestSupport
