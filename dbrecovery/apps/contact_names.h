// Which contact a message or a call belongs to: the address book, loaded once,
// puts names on the addresses that messages and calls carry.
//
//   address                         matches a contact's           rule (phone_numbers.h)
//   ------------------------------  ----------------------------  --------------------------
//   e-mail ("ann@example.com")      e-mail address                equal, letter case ignored
//   number, 7 digits or more        phone number                  same digits, or the same
//                                                                 last 7+ digits when one
//                                                                 side carries a prefix
//   short code ("369")              phone number                  the same digits only
//   sender name ("BANK")            phone field with that text    equal text
//
// A number never matches by a piece of its digits: the short code 369 is not
// the relative whose number holds 369. Live people are asked first, then the
// deleted ones the address book still holds; among equals the first in list
// order wins. People without a name name nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/records.h"
#include "model/status.h"

namespace retrivo::dbrecovery {

class ContactNames {
 public:
  ContactNames() = default;
  // Indexes a contact list (`phones` and `email` one value a line).
  explicit ContactNames(std::span<const ContactItem> contacts);

  // Reads the address book (see ReadAddressBook in contacts_db.h) and indexes
  // it. Returns the open error of the file, or 0; without a readable address
  // book every address stays unnamed.
  [[nodiscard]] Status Load(const std::filesystem::path& contactsDb, bool iosTwelveOrLater);

  // The name of the contact the address belongs to, or "".
  [[nodiscard]] std::string NameOf(std::string_view address) const;

 private:
  struct NumberEntry {
    std::string digits;  // NumberDigits of the contact's number
    uint32_t who = 0;    // index into names_
  };
  void Index(std::span<const ContactItem> contacts);
  void Add(const ContactItem& contact);
  void AddPhone(std::string_view phone, uint32_t who);

  std::vector<std::string> names_;
  std::unordered_map<std::string, uint32_t> emails_;  // lower-case address -> who
  std::unordered_map<std::string, uint32_t> texts_;   // sender names, as written -> who
  // Numbers by bucket: the last kMinSubscriberDigits - 1 digits of a number,
  // or "#" and all digits of a short code.
  std::unordered_map<std::string, std::vector<NumberEntry>> numbers_;
};

}  // namespace retrivo::dbrecovery
