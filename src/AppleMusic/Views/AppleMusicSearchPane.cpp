/*
 * Ties a search field and a category menu to the browse state and keeps a results view below them.
 * Input is written to the state, and the state's change signals bring it back through refresh(),
 * which updates field, category and results together. A change made elsewhere in the browser
 * therefore takes the same path as typing.
 */
#include "AppleMusic/Views/AppleMusicSearchPane.h"

#include "AppleMusic/Views/AppleMusicPaneParts.h"
#include "AppleMusic/Views/AppleMusicResults.h"
#include "BrowserKit/MusicBrowserControls.h"
#include "BrowserKit/MusicBrowseState.h"
#include "LookKit/Accessibility.h"
#include "Platform/TextFolding.h"

#include <QMenu>
#include <QVBoxLayout>

QString AppleMusicSearchPane::catalogTerm(const QString &query)
{
    return TextFolding::explicitArtistRequest(query).value_or(query);
}

AppleMusicSearchPane::AppleMusicSearchPane(MusicEnvironment environment, MusicBrowseState *state, QWidget *parent)
    : QWidget(parent), m_environment(std::move(environment)), m_state(state ? state : new MusicBrowseState(this))
{
    setObjectName(QStringLiteral("appleMusicSearchPane"));
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(12);

    m_field = new MusicBrowseSearchField(QStringLiteral("Search Apple Music"), QStringLiteral("appleCatalogSearch"),
        QStringLiteral("Clear Apple Music search"), this);
    m_category = musicFilterPicker();
    Accessibility::describe(m_category, QStringLiteral("appleCatalogCategory"), QStringLiteral("Catalog category"));
    QStringList values;
    for (AppleCatalogFilter filter : AppleCatalogFilters::allCases())
        values.append(AppleCatalogFilters::rawValue(filter));
    // The menu reports a position, which is looked up in allCases(). That works because the
    // entries were made from the same list in the same order.
    m_menu = AppleMusicPaneParts::categoryMenu(values, QStringLiteral("catalogFilter-"),
        [state = m_state](int index) { state->setCatalogFilter(AppleCatalogFilters::allCases().at(index)); }, this);
    m_category->setMenu(m_menu);
    m_field->setFilter(m_category);
    // The stored text is put in before the signal is connected, so filling the field does not
    // write back to the state.
    m_field->setQuery(m_state->catalogQuery());
    connect(m_field, &MusicBrowseSearchField::queryChanged, m_state, &MusicBrowseState::setCatalogQuery);
    m_stack->addWidget(m_field);

    connect(m_state, &MusicBrowseState::catalogQueryChanged, this, &AppleMusicSearchPane::refresh);
    connect(m_state, &MusicBrowseState::catalogFilterChanged, this, &AppleMusicSearchPane::refresh);
    refresh();
}

void AppleMusicSearchPane::showCategory()
{
    const AppleCatalogFilter current = m_state->catalogFilter();
    AppleMusicPaneParts::markCategory(m_menu, int(AppleCatalogFilters::allCases().indexOf(current)));
    const QString raw = AppleCatalogFilters::rawValue(current);
    m_category->setTitle(raw);
    // The picker counts as active just while a filter narrows the search.
    m_category->setActive(current != AppleCatalogFilter::all);
    Accessibility::setValue(m_category, raw);
}

void AppleMusicSearchPane::refresh()
{
    const QString query = m_state->catalogQuery();
    m_field->setQuery(query);
    showCategory();
    if (query.trimmed().isEmpty()) {
        // The pointer is cleared with the view, because the next typed text tests it to choose
        // between updating and making one.
        delete m_results;
        m_results = nullptr;
        return;
    }
    const QString term = catalogTerm(query);
    if (m_results) {
        // Both setters ignore an unchanged value, so a new text with the same category starts one
        // search.
        m_results->setTerm(term);
        m_results->setFilter(m_state->catalogFilter());
        return;
    }
    m_results = new AppleMusicResults(m_environment, term, m_state->catalogFilter(), {}, this);
    m_stack->addWidget(m_results);
}

QSize AppleMusicSearchPane::sizeHint() const
{
    QSize hint = QWidget::sizeHint();
    // A floor, not a fixed width: a hint of 480 becomes 640, while 700 stays.
    hint.setWidth(std::max(hint.width(), 640));
    return hint;
}
