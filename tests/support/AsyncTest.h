#pragma once

#include <QEventLoop>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

// Waiting for a coroutine in a test, bounded in time. Unlike QCoro::waitFor,
// a task that fails hands back its exception instead of leaving the loop
// running for ever.
namespace AsyncTest {

// A copy of the exception as E, or none when it is not an E (or there is none).
template <typename E>
std::optional<E> errorAs(const std::exception_ptr &error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const E &e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

template <typename T>
struct Outcome
{
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Value> value;  // set when the task returned
    std::exception_ptr error;    // set when it threw
    bool finished = false;       // false: still running when the time ran out

    bool failed() const { return finished && error; }

    // A copy of the exception as E, or none when the task did not throw an E.
    template <typename E>
    std::optional<E> errorAs() const
    {
        return AsyncTest::errorAs<E>(error);
    }
};

namespace detail {

template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome, std::shared_ptr<QEventLoop *> loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome->value = true;
        } else {
            outcome->value.emplace(co_await task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->finished = true;
    if (*loop)
        (*loop)->quit();
}

} // namespace detail

template <typename T>
Outcome<T> settle(QCoro::Task<T> task, int timeoutMs = 10000)
{
    auto outcome = std::make_shared<Outcome<T>>();
    auto loopRef = std::make_shared<QEventLoop *>(nullptr);
    detail::capture(std::move(task), outcome, loopRef);
    if (!outcome->finished) {
        QEventLoop loop;
        *loopRef = &loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        *loopRef = nullptr;
    }
    return *outcome;
}

// Starts the task and returns at its first suspension; the outcome fills in
// when it ends, for tests that run several tasks side by side.
template <typename T>
std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<Outcome<T>>();
    detail::capture(std::move(task), outcome, std::make_shared<QEventLoop *>(nullptr));
    return outcome;
}

} // namespace AsyncTest
