#pragma once
#include <functional>
#include <memory>
#include <string>

#include "organizer/OrganizerFileOperations.h"
#include "platform/Archive.h"
#include "platform/FileSystemRoot.h"
#include "updates/BundleDigestPacing.h"

// Where the organizer works and what it works with. Production uses the
// defaults; tests lay out a system tree under a root of their own and
// replace the tools.
struct OrganizerConfiguration {
    platform::FileSystemRoot root = platform::FileSystemRoot::system();
    // The folder that holds the containers as installed.
    std::string applications = "/Applications";
    // The backup folder.
    std::string backups = "/Library/Application Support/Orvanta/Installer Backups";
    // When true, the ownership and permission rules apply.
    bool systemOwnership = true;
    // Fails while an audio application runs; the process-list check when
    // empty.
    std::function<void()> checkHosts;
    // The signature tool.
    std::string codesign = "/usr/bin/codesign";
    // ZipArchiver and the real renames when empty.
    std::shared_ptr<const platform::Archiver> archiver;
    std::shared_ptr<const OrganizerFileOperations> files;
    // Sets the pace of a copy's bundle digest; given only by tests, which
    // keep it alive for as long as the organizer.
    BundleDigestPacing* hashingPacing = nullptr;
};
