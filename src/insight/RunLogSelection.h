#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The selected run id of the run-log inspector, kept by whoever outlives the
// screen (the main window), so that the choice survives leaving the section.
// The screen reads and writes it through these two functions.
struct RunLogSelection
{
    std::function<std::optional<QString>()> get;
    std::function<void(const std::optional<QString> &)> set;

    // A selection that keeps the id itself, shared by every copy.
    static RunLogSelection held(std::optional<QString> initial = std::nullopt)
    {
        auto id = std::make_shared<std::optional<QString>>(std::move(initial));
        return {[id] { return *id; }, [id](const std::optional<QString> &value) { *id = value; }};
    }
};
