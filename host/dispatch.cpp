/*
 * Carries a page command from lookup and argument parsing to the thread its kind asks for, then
 * posts the answer to the main loop. An accepted command travels as a shared Call through its
 * handler to finish, which turns the result into text. Store commands form a chain of worker
 * turns, each submitting the next, guarded by store_mutex_ and store_running_.
 */
#include "host/dispatch.hpp"

#include <exception>

namespace tavrin::host {

// ---- TaskPool ---------------------------------------------------------------------------------

TaskPool::TaskPool(std::size_t max_threads) : max_threads_(max_threads < 1 ? 1 : max_threads) {}

TaskPool::~TaskPool() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  // Notified and joined with the mutex free, because each thread must take it again to see
  // stopping_ and leave.
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void TaskPool::submit(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (stopping_) return;
    // Once this task is queued, one idle thread gives 1 < 1 and no new thread; a second task
    // queued before that thread wakes gives 1 < 2 and starts another.
    queue_.push_back(std::move(task));
    // A new thread only when every started thread is busy with earlier tasks.
    if (idle_ < queue_.size() && threads_.size() < max_threads_) threads_.emplace_back([this] { work(); });
  }
  wake_.notify_one();
}

std::size_t TaskPool::thread_count() {
  std::lock_guard<std::mutex> guard(mutex_);
  return threads_.size();
}

void TaskPool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) return;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    // Run with the mutex free so that other threads can take tasks. A task must not throw: the
    // exception would leave the thread function and terminate the process.
    task();
    lock.lock();
  }
}

// ---- Dispatcher -------------------------------------------------------------------------------

struct Dispatcher::Call {
  const Command* command;
  json args;
  Reply reply;
};

Dispatcher::Dispatcher(const CommandTable& table, AppState& state, PostToMain post_to_main)
    : Dispatcher(table, state, std::move(post_to_main), PoolSizes{}) {}

Dispatcher::Dispatcher(const CommandTable& table, AppState& state, PostToMain post_to_main, PoolSizes sizes)
    : table_(table),
      state_(state),
      post_to_main_(std::move(post_to_main)),
      blocking_(sizes.blocking),
      printing_(sizes.printing),
      workers_(sizes.workers) {}

Dispatcher::~Dispatcher() = default;

void Dispatcher::invoke(const std::string& command, std::string_view args_json, Reply reply) {
  // Moves the reply out, so it can serve only once per invoke. Refusals are posted too, never
  // answered inside the call.
  auto answer_later = [this, &reply](Result<std::string> r) {
    post_to_main_([reply = std::move(reply), r = std::move(r)]() mutable { reply(std::move(r)); });
  };
  const Command* found = table_.find(command);
  if (!found) return answer_later(fail(unknown_command_message(command)));

  auto args = parse_arguments(args_json, command);
  if (!args) return answer_later(fail(args.error()));

  // Shared because std::function needs copyable captures, and both the pool task and the posted
  // answer hold the call.
  auto call = std::make_shared<Call>(Call{found, std::move(*args), std::move(reply)});
  switch (found->kind) {
    case CommandKind::MainThread: {
      // Runs here and now (the caller is the main thread); the answer still arrives through the
      // main loop so that a reply never re-enters the caller.
      Result<json> result = fail("");
      try {
        Args reader(call->args, found->name);
        result = found->handler(state_, reader);
      } catch (const std::exception& e) {
        result = fail(e.what());
      }
      finish(call, std::move(result));
      return;
    }
    case CommandKind::Store:
      return enqueue_store(std::move(call));
    case CommandKind::Blocking:
      return blocking_.submit([this, call] { run_on_pool(call); });
    case CommandKind::Printing:
      return printing_.submit([this, call] { run_on_pool(call); });
    case CommandKind::Unlocked:
      return workers_.submit([this, call] { run_on_pool(call); });
  }
}

void Dispatcher::run_on_pool(std::shared_ptr<Call> call) {
  Result<json> result = fail("");
  try {
    Args reader(call->args, call->command->name);
    result = call->command->handler(state_, reader);
  } catch (const std::exception& e) {
    result = fail(e.what());
  } catch (...) {
    result = fail("falha interna ao executar o comando `" + call->command->name + "`");
  }
  finish(call, std::move(result));
}

void Dispatcher::finish(const std::shared_ptr<Call>& call, Result<json> result) {
  // Serialised here, on the task's thread, after the handler released the store lock.
  Result<std::string> text = result ? serialize_result(*result, call->command->name) : Result<std::string>(fail(result.error()));
  post_to_main_([call, text = std::move(text)]() mutable { call->reply(std::move(text)); });
}

// Store commands: one queue, drained by at most one worker at a time, one command per turn so that
// the worker returns to the pool between store commands.
void Dispatcher::enqueue_store(std::shared_ptr<Call> call) {
  bool start = false;
  {
    std::lock_guard<std::mutex> guard(store_mutex_);
    store_queue_.push_back(std::move(call));
    // Only a command that finds no chain running starts one: if A, B and C arrive together, A
    // submits a turn while B and C just queue.
    if (!store_running_) start = store_running_ = true;
  }
  if (start) workers_.submit([this] { drain_store_queue(); });
}

void Dispatcher::drain_store_queue() {
  std::shared_ptr<Call> call;
  {
    std::lock_guard<std::mutex> guard(store_mutex_);
    // The queue cannot be empty here: a turn is submitted only after a push or after the previous
    // turn saw more, and there is one turn at a time.
    call = std::move(store_queue_.front());
    store_queue_.pop_front();
  }
  run_on_pool(call);
  bool more = false;
  {
    std::lock_guard<std::mutex> guard(store_mutex_);
    more = !store_queue_.empty();
    // Cleared under the same lock as the empty check; otherwise a command queued in between would
    // see a running chain and start no turn, leaving itself stranded.
    if (!more) store_running_ = false;
  }
  if (more) workers_.submit([this] { drain_store_queue(); });
}

}  // namespace tavrin::host
