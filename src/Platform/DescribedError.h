#pragma once

#include <QString>

#include <exception>

// An error whose description is the sentence the user sees.
class DescribedError : public std::exception {
public:
    virtual QString description() const = 0;
};
