#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "app/core/QvApplicationPreference.h"
#include "platform/storage/PropertyList.h"

namespace lumora::test {

// One live-view record as the settings store keeps it: the device's place
// in the list (plus one), the channel and the device's name ("" when the
// record keeps none).
using StoredView = std::tuple<int64_t, int64_t, std::string>;

// Writes the settings store before a launch: the layout, auto play and the
// history records.
inline void writeStoredViews(int32_t layout, bool autoPlay, const std::vector<StoredView>& views) {
    PropertyList history = PropertyList::makeArray();
    for (const auto& [position, channel, name] : views) {
        PropertyList item = PropertyList::makeDictionary();
        item.set("DeviceId", PropertyList::makeInteger(position));
        item.set("Channel", PropertyList::makeInteger(channel));
        if (!name.empty()) item.set("DeviceName", PropertyList::makeString(name));
        history.append(std::move(item));
    }
    PropertyList root = PropertyList::makeDictionary();
    root.set("LayoutStyle", PropertyList::makeInteger(layout));
    root.set("AutoPlay", PropertyList::makeBoolean(autoPlay));
    root.set("History", std::move(history));
    const std::string path = QvApplicationPreference::sharedInstance().storePath();
    ASSERT_FALSE(path.empty());
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(root.writeXmlFile(path, 0600));
}

// The history records of the settings store as they are on the disk.
inline std::vector<StoredView> storedViews() {
    std::vector<StoredView> out;
    auto stored = PropertyList::readFile(QvApplicationPreference::sharedInstance().storePath());
    const PropertyList* list = stored.value ? stored.value->find("History") : nullptr;
    if (!list) return out;
    for (const PropertyList& item : list->items()) {
        auto number = [&](const char* key) {
            const PropertyList* v = item.find(key);
            return v ? v->asInteger().value_or(-99) : -99;
        };
        const PropertyList* name = item.find("DeviceName");
        out.emplace_back(number("DeviceId"), number("Channel"), name ? name->asString().value_or("?") : "");
    }
    return out;
}

// The settings store's "LayoutStyle" as it is on the disk; -99 when it has none.
inline int64_t storedLayout() {
    auto stored = PropertyList::readFile(QvApplicationPreference::sharedInstance().storePath());
    const PropertyList* v = stored.value ? stored.value->find("LayoutStyle") : nullptr;
    return v ? v->asInteger().value_or(-99) : -99;
}

inline std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace lumora::test
