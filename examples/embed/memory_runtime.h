#pragma once

// The runtime side of a host, over the host's own data in memory: HMI variables in a map,
// alarm answers per screen and mode, the pictures it has, a project folder on disk for the
// screen's INI file, and an error reporter that prints what it is told. Every failure
// leaves as host::RuntimeError, so that the screen's error convention reports it and goes
// on with its next statement.

#include <bobbin/host/platform.h>
#include <bobbin/host/runtime.h>
#include <bobbin/host/subscription.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace embed {

// The numbers this host fails with; the screen hands them on to the reporter.
inline constexpr int32_t kNoSuchVariable = -2147221503;
inline constexpr int32_t kBadFileName = 52;

class MemoryVariables final : public host::HmiVariables {
public:
    host::Variant ReadVariable(const std::string& name) override
    {
        auto found = m_values.find(name);
        if (found == m_values.end())
            throw host::RuntimeError(kNoSuchVariable, "No variable '" + name + "'", "Embed.HmiVariables");
        return found->second;
    }

    void WriteVariable(const std::string& name, const host::Variant& value) override
    {
        std::cout << "write " << name << " = " << host::toText(value) << '\n';
        m_values[name] = value;
        m_written.notify(name, value);
    }

    // The host's own writes, which the screen does not see as its own.
    void set(const std::string& name, host::Variant value)
    {
        m_values[name] = std::move(value);
        m_written.notify(name, m_values[name]);
    }

    // Every write, the screen's and the host's.
    [[nodiscard]] host::Subscription watch(
        std::function<void(const std::string&, const host::Variant&)> written)
    {
        return m_written.subscribe(std::move(written));
    }

private:
    std::map<std::string, host::Variant> m_values;
    host::Listeners<const std::string&, const host::Variant&> m_written;
};

struct AlarmCounts {
    int32_t faults { 0 };
    int32_t warnings { 0 };
};

class MemoryScreenHost final : public host::ScreenHost {
public:
    explicit MemoryScreenHost(std::filesystem::path project)
        : m_project(std::move(project))
    {
    }

    void answer(int32_t screenNumber, int32_t mode, AlarmCounts counts)
    {
        m_answers[{ screenNumber, mode }] = counts;
    }

    void SelectScreen(int32_t number) override { std::cout << "select screen " << number << '\n'; }

    // A screen and mode this host has no answer for is not answered.
    bool GetScreenAlarmState(
        int32_t screenNumber, int32_t mode, int32_t& faultCount, int32_t& warningCount) override
    {
        auto found = m_answers.find({ screenNumber, mode });
        if (found == m_answers.end())
            return false;
        faultCount = found->second.faults;
        warningCount = found->second.warnings;
        return true;
    }

    // Names are written as a Windows project writes them; none may leave the project folder.
    std::string ResolvePath(const std::string& name) override
    {
        std::string relative = name;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        const std::filesystem::path path(relative);
        if (path.empty() || path.has_root_path()
            || std::any_of(path.begin(), path.end(), [](const auto& part) { return part == ".."; }))
            throw host::RuntimeError(kBadFileName, "Bad file name or number", "Embed.ScreenHost");
        return (m_project / path).string();
    }

private:
    std::filesystem::path m_project;
    std::map<std::pair<int32_t, int32_t>, AlarmCounts> m_answers;
};

class PrintingReporter final : public host::ErrorReporter {
public:
    void ErrMessage(double& number, std::string& description, std::string& source, std::string& procedureName,
        bool) override
    {
        std::cout << "error in " << procedureName << ": " << static_cast<int64_t>(number) << ' '
                  << description << " (" << source << ")\n";
    }
    void CloseMe() override { }
};

class MemoryPlatform final : public host::Platform {
public:
    // This host decodes no picture files: it keeps the few it has by their full path.
    void addPicture(const std::string& path, int width, int height)
    {
        m_pictures[path] = std::make_shared<const host::Picture>(host::Picture { width, height, path });
    }

    std::string ComponentName() override { return "Q84_Bobbin"; }
    const host::Locale& UserLocale() override { return host::kEnglishUS; }
    float TwipsPerPixelX() override { return 15; }
    float TwipsPerPixelY() override { return 15; }

    host::PictureRef LoadPicture(const std::string& path) override
    {
        auto found = m_pictures.find(path);
        if (found == m_pictures.end())
            throw host::ownError(host::err::FileNotFound);
        return found->second;
    }

    // The operator closes it at once.
    void MsgBox(const std::string& text) override { std::cout << "message box: " << text << '\n'; }

    std::unique_ptr<host::ErrorReporter> CreateErrorReporter() override
    {
        return std::make_unique<PrintingReporter>();
    }

private:
    std::map<std::string, host::PictureRef> m_pictures;
};

}
