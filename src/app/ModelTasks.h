#pragma once
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

// The background work of one observable model: every task runs on a thread
// of its own with a stop token, hands its results to the GUI thread through
// `Post`, and never outlives the model.
//
// Use it from a model like this:
//
//     class ManagerSomethingModel : public QObject {
//         ...
//         std::stop_source running_;                    // the task cancel() stops
//         // Last member: its destructor stops and joins every task before
//         // anything a task may use is destroyed.
//         ModelTasks<ManagerSomethingModel> tasks_{*this};
//     };
//
//     void ManagerSomethingModel::refresh() {
//         if (busy_) return;
//         setBusy(true);
//         // Capture values and shared state, never `this`.
//         running_ = tasks_.start([source = source_](std::stop_token stop, const auto& post) {
//             auto result = source->read(stop);               // on the worker
//             post([result](ManagerSomethingModel& model) {   // on the GUI thread
//                 model.setResult(result);
//                 model.setBusy(false);
//             });
//         });
//     }
//     void ManagerSomethingModel::cancel() { running_.request_stop(); }
//
// A change posted to a model that is gone is dropped. Changes run on the GUI
// thread in the order they were posted. An exception that escapes a task is
// swallowed (a worker thread must never end the program); each task turns
// its own failures into a posted result, so none should escape.
template <typename Model>
class ModelTasks {
public:
    // Hands a change to the GUI thread; copyable, safe to call from any
    // thread, for instance from a progress callback.
    class Post {
    public:
        explicit Post(Model& model) : model_(&model) {}

        // Runs `change(model)` on the model's thread if the model still lives.
        template <typename Change>
        void operator()(Change change) const {
            Model* model = model_.data();
            if (model == nullptr) return;
            QMetaObject::invokeMethod(
                model,
                [guard = model_, change = std::move(change)]() mutable {
                    if (guard) change(*guard);
                },
                Qt::QueuedConnection);
        }

    private:
        QPointer<Model> model_;
    };

    using Work = std::function<void(std::stop_token stop, const Post& post)>;

    explicit ModelTasks(Model& model) : post_(model) {}
    // Stops every task still running and waits for it to end.
    ~ModelTasks() {
        stopAll();
        running_.clear();
    }
    ModelTasks(const ModelTasks&) = delete;
    ModelTasks& operator=(const ModelTasks&) = delete;

    // Starts `work` on a new thread; the returned source stops it (and only
    // it). Call from the model's thread.
    std::stop_source start(Work work) {
        reapEnded();
        auto ended = std::make_shared<std::atomic<bool>>(false);
        std::jthread thread([work = std::move(work), post = post_, ended](std::stop_token stop) mutable {
            try {
                work(stop, post);
            } catch (...) {
            }
            ended->store(true);
        });
        std::stop_source source = thread.get_stop_source();
        running_.push_back(Running{std::move(thread), std::move(ended)});
        return source;
    }

    // Asks every running task to stop; they end on their own.
    void stopAll() {
        for (auto& task : running_) task.thread.request_stop();
    }

private:
    struct Running {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };

    // Joins the threads of tasks that have already returned, so a long-lived
    // model does not keep one thread per task it ever ran.
    void reapEnded() {
        std::erase_if(running_, [](const Running& task) { return task.ended->load(); });
    }

    Post post_;
    std::vector<Running> running_;
};
