#include "dbrecovery/apps/contact_list.h"

#include <algorithm>
#include <cctype>
#include <numeric>
#include <string>
#include <unordered_map>

#include "dbrecovery/apps/phone_numbers.h"
#include "dbrecovery/apps/text_conversion.h"

namespace retrivo::dbrecovery {

namespace {

template <typename Same>
bool AllFound(const std::vector<std::string>& values, const std::vector<std::string>& in,
              Same&& same) {
  return std::all_of(values.begin(), values.end(), [&](const std::string& value) {
    return std::any_of(in.begin(), in.end(),
                       [&](const std::string& known) { return same(value, known); });
  });
}

bool SamePhone(const std::string& a, const std::string& b) {
  return a == b || SameNumber(a, b);
}
bool SameEmail(const std::string& a, const std::string& b) {
  return LowerAscii(a) == LowerAscii(b);
}
bool SameText(const std::string& a, const std::string& b) {
  return a == b;
}

// The words of an address, lower case, without commas.
std::vector<std::string> AddressWords(std::string_view address) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : address) {
    if (c == ' ' || c == ',' || c == '\n' || c == '\t') {
      if (!word.empty()) words.push_back(LowerAscii(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(LowerAscii(word));
  return words;
}

// Whether each address shows nothing the `known` addresses do not. The search
// table keeps a person's addresses in one column, all of them one after the
// other, each as its parts in an order of its own with the country code
// ("One Apple Park Way 95014 CA United States us Cupertino"); the person
// tables keep each address apart, its parts written out in order without the
// code ("One Apple Park Way, Cupertino, CA 95014, United States"). So an
// address is compared by its words with the words of all known addresses
// together, a two-letter country code aside.
bool AddressesFound(const std::vector<std::string>& addresses,
                    const std::vector<std::string>& known) {
  std::vector<std::string> knownWords;
  for (const std::string& address : known) {
    std::vector<std::string> words = AddressWords(address);
    knownWords.insert(knownWords.end(), words.begin(), words.end());
  }
  return std::all_of(addresses.begin(), addresses.end(), [&](const std::string& address) {
    if (std::find(known.begin(), known.end(), address) != known.end()) return true;
    for (const std::string& word : AddressWords(address)) {
      const bool countryCode = word.size() == 2 &&
                               std::isalpha(static_cast<unsigned char>(word[0])) &&
                               std::isalpha(static_cast<unsigned char>(word[1]));
      if (!countryCode &&
          std::find(knownWords.begin(), knownWords.end(), word) == knownWords.end()) {
        return false;
      }
    }
    return true;
  });
}

// Number of values a draft holds: the more, the more complete.
size_t ValueCount(const PersonDraft& p) {
  return size_t(!p.first.empty()) + size_t(!p.last.empty()) + size_t(!p.organization.empty()) +
         p.phones.size() + p.emails.size() + p.addresses.size() + p.urls.size() + p.socials.size();
}

// Whether a text shows something: a letter or a digit (of any script).
bool ShowsSomething(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x80 || std::isalnum(b);
  });
}

// Whether a text is clean: no control character, no replacement character.
bool IsClean(std::string_view text) {
  return !HasControlCharacter(text) && text.find("\xEF\xBF\xBD") == std::string_view::npos;
}

// Cleans a deleted draft: values that show nothing ("&", " ") are dropped.
// False when the draft is no person: a value with a control or replacement
// character (bytes read out of step), or nothing left to show.
bool CleanDeletedPerson(PersonDraft& person) {
  bool clean = true;
  const auto cleanText = [&](std::string& text) {
    clean = clean && IsClean(text);
    if (!ShowsSomething(text)) text.clear();
  };
  const auto cleanField = [&](std::vector<std::string>& field) {
    for (std::string& value : field) cleanText(value);
    std::erase_if(field, [](const std::string& value) { return value.empty(); });
  };
  cleanText(person.first);
  cleanText(person.last);
  cleanText(person.organization);
  cleanField(person.phones);
  cleanField(person.emails);
  cleanField(person.addresses);
  cleanField(person.urls);
  cleanField(person.socials);
  return clean && !person.IsEmpty();
}

}  // namespace

bool IsCoveredBy(const PersonDraft& person, const PersonDraft& other) {
  return ContactDisplayName(person.first, person.last, person.organization) ==
             ContactDisplayName(other.first, other.last, other.organization) &&
         other.organization.starts_with(person.organization) &&
         AllFound(person.phones, other.phones, SamePhone) &&
         AllFound(person.emails, other.emails, SameEmail) &&
         AddressesFound(person.addresses, other.addresses) &&
         AllFound(person.urls, other.urls, SameText) &&
         AllFound(person.socials, other.socials, SameText);
}

void DropRepeatedPeople(std::vector<PersonDraft>& people) {
  const auto nameOf = [](const PersonDraft& p) {
    return ContactDisplayName(p.first, p.last, p.organization);
  };
  std::vector<PersonDraft> kept;
  std::unordered_multimap<std::string, size_t> keptByName;  // name -> index in kept
  std::vector<size_t> deleted;                              // indices of deleted drafts
  for (size_t i = 0; i < people.size(); ++i) {
    if (people[i].deleted == 0) {
      keptByName.emplace(nameOf(people[i]), kept.size());
      kept.push_back(std::move(people[i]));
    } else if (CleanDeletedPerson(people[i])) {
      deleted.push_back(i);
    }
  }
  // The most complete of repeating deleted drafts is looked at first, so it
  // is the one kept; the ones kept then follow the live ones in their order.
  std::stable_sort(deleted.begin(), deleted.end(), [&](size_t a, size_t b) {
    return ValueCount(people[a]) > ValueCount(people[b]);
  });
  std::vector<size_t> keptDeleted;
  for (const size_t i : deleted) {
    const auto [first, last] = keptByName.equal_range(nameOf(people[i]));
    if (std::any_of(first, last,
                    [&](const auto& k) { return IsCoveredBy(people[i], kept[k.second]); })) {
      continue;
    }
    keptByName.emplace(nameOf(people[i]), kept.size());
    kept.push_back(people[i]);
    keptDeleted.push_back(i);
  }
  // Back to table order among the deleted ones.
  const size_t numLive = kept.size() - keptDeleted.size();
  std::vector<size_t> order(keptDeleted.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return keptDeleted[a] < keptDeleted[b]; });
  std::vector<PersonDraft> result(std::make_move_iterator(kept.begin()),
                                  std::make_move_iterator(kept.begin() + ptrdiff_t(numLive)));
  for (const size_t k : order) result.push_back(std::move(kept[numLive + k]));
  people = std::move(result);
}

}  // namespace retrivo::dbrecovery
