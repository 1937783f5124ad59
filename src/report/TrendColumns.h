#pragma once

#include <array>
#include <cstdint>
#include <vector>

// The readings of a whole run, of any length, in a fixed number of time columns: each
// column keeps the least, the greatest, the sum and the count of the readings that fell
// into it. When a reading falls beyond the last column, neighbours merge in pairs and each
// column spans twice the time, so memory stays the same however long the run.
struct TTrendColumn {
    double Min = 0;
    double Max = 0;
    double Sum = 0;
    int64_t Count = 0;
};

class TTrendColumns {
public:
    static constexpr int32_t ColumnCount = 256;
    static constexpr double FirstColumnSecs = 0.125;

    void Add(double runSecs, double volts);

    double ColumnSecs() const { return FColumnSecs; }
    // The columns from second 0 up to the latest reading; a column without readings has Count 0.
    const std::vector<TTrendColumn>& Columns() const { return FColumns; }

private:
    void Halve();

    double FColumnSecs = FirstColumnSecs;
    std::vector<TTrendColumn> FColumns;
};
