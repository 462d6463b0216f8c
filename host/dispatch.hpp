#pragma once
// Dispatch of the page's commands onto the host's threads. `invoke` is called on the main thread;
// MainThread commands run there at once, every other command runs on the worker pool (Blocking
// ones on the separate blocking pool, Printing ones on the printing pool) and its answer is handed
// back through `post_to_main`. Store commands pass one at a time through a queue of their own, so a
// slow store command holds at most one worker and never delays a command that does not use the
// store; printing never runs on the workers, so printers that do not answer never delay the store.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/command_table.hpp"

namespace tavrin::host {

// A pool of threads that grows on demand up to `max_threads` and keeps its threads once started.
// Destruction lets running tasks finish and drops the queued ones.
class TaskPool {
 public:
  explicit TaskPool(std::size_t max_threads);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void submit(std::function<void()> task);
  std::size_t thread_count();

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  std::size_t max_threads_;
  bool stopping_ = false;
};

class Dispatcher {
 public:
  // Runs a function on the main thread (thread-safe; the window backend queues a GLib idle source).
  using PostToMain = std::function<void(std::function<void()>)>;
  // The answer: the result's JSON text, or the message string. Always called on the main thread.
  using Reply = std::function<void(Result<std::string>)>;

  struct PoolSizes {
    std::size_t workers = 8;
    std::size_t blocking = 16;
    std::size_t printing = 4;
  };

  Dispatcher(const CommandTable& table, AppState& state, PostToMain post_to_main);
  Dispatcher(const CommandTable& table, AppState& state, PostToMain post_to_main, PoolSizes sizes);
  ~Dispatcher();

  // Called on the main thread with the command name and the JSON text of its argument object.
  void invoke(const std::string& command, std::string_view args_json, Reply reply);

 private:
  struct Call;
  void run_on_pool(std::shared_ptr<Call> call);
  void finish(const std::shared_ptr<Call>& call, Result<json> result);
  void enqueue_store(std::shared_ptr<Call> call);
  void drain_store_queue();

  const CommandTable& table_;
  AppState& state_;
  PostToMain post_to_main_;

  std::mutex store_mutex_;
  std::deque<std::shared_ptr<Call>> store_queue_;
  bool store_running_ = false;

  // Declared last: destroyed first, so no task outlives the members above.
  TaskPool blocking_;
  TaskPool printing_;
  TaskPool workers_;
};

}  // namespace tavrin::host
