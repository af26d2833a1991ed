#pragma once
#include <QWidget>

#include <memory>
#include <optional>

#include "catalog/Catalog.h"
#include "window/views/ManagerView.h"

// The application scene: one window titled "Orvanta Plugins Manager" whose
// content is the root view, built from the presentation catalog that the
// application reads once, when it is created.
class OrvantaManagerApp {
public:
    // Reads "Catalog.json" of the main bundle; absent when it is missing or
    // unreadable.
    OrvantaManagerApp();
    // An application around a catalog read elsewhere.
    explicit OrvantaManagerApp(std::optional<Catalog> catalog);
    ~OrvantaManagerApp();

    const std::optional<Catalog>& catalog() const { return catalog_; }

    // Builds the window (minimum 800x680, initial 1280x860) with its own
    // root view and models.
    std::unique_ptr<QWidget> makeWindow(ManagerViewSetup setup = ManagerViewSetup::application()) const;
    // The same in two steps: the window without content, then its root view
    // (shown and laid out at once when the window is already shown).
    static std::unique_ptr<QWidget> makeFrame();
    void fill(QWidget& window, ManagerViewSetup setup = ManagerViewSetup::application()) const;

    // Runs the application loop with Qt given only the executable's path,
    // so no Qt option is ever taken from the command line. SIGTERM and
    // SIGINT close the window and end the loop normally, so the models stop
    // their work as when the user closes the window.
    static int exec(const char* executablePath);

private:
    std::optional<Catalog> catalog_;
};

inline constexpr char managerWindowTitle[] = "Orvanta Plugins Manager";
