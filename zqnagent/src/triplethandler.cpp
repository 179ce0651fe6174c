#include "helpers/triplethandler.h"

#include "appcontext/appcontextdatasourceworker.h"
#include "connection/queuelistener.h"
#include "helpers/dsmwrapper.h"
#include "packet/ipacketcompression.h"
#include "packet/productnameprefix.h"
#include "packet/tripletpacket.h"
#include "packet/tripletpacketimagefilexfer.h"
#include "packet/tripletpacketimagesequencedtransfer.h"
#include "platform/tempfiles.h"
#include "platform/wait.h"
#include "utilities/baseexception.h"
#include "utilities/componentlogger.h"
#include "utilities/loglevels.h"
#include "zqntwaintunnel/syncedpacketqueue.h"

#include <log4cplus/loggingmacros.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

using quillmere::common::SyncedPacketQueue;
using quillmere::packet::IPacketCompression;
using quillmere::packet::TripletPacket;
using quillmere::packet::TripletPacketImageFileXfer;
using quillmere::packet::TripletPacketImageSequencedTransfer;
using quillmere::zqnscan::AppContextDataSourceWorker;
using quillmere::zqnscan::FileTransferState;

namespace {

ZQN_COMPONENT_LOGGER("TripletHandler")

// An answer waits while this many packets are queued: a page leaves in parts of
// 1 MiB, and each part queued is held in memory beside the page. Two keep the
// writer busy while the next part is packed.
constexpr int MostQueued = 2;
// Room for a path, as Windows counts it.
constexpr DWORD MaxPath = 260;

bool isTriplet(const TripletPacket &triplet, TW_UINT16 DAT, TW_UINT16 MSG)
{
    return triplet.getDG() == DG_CONTROL && triplet.getDAT() == DAT && triplet.getMSG() == MSG;
}

bool isEnable(const TripletPacket &triplet)
{
    return isTriplet(triplet, DAT_USERINTERFACE, MSG_ENABLEDS)
           || isTriplet(triplet, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY);
}

std::string nameIn(const TW_SETUPFILEXFER &setup)
{
    return std::string(setup.FileName, strnlen(setup.FileName, sizeof(TW_STR255)));
}

// Whether `step` on the packet went through; when it threw, a log line says
// "<what> of type 0x<type> <outcome>: <why>".
template <class Step>
bool goesThrough(const TripletPacket &packet, const char *what, const char *outcome, Step step)
{
    try {
        step();
        return true;
    } catch (const quillmere::common::BaseException &exception) {
        LOG4CPLUS_ERROR(logger(), what << " of type 0x" << std::hex << packet.getType() << std::dec << ' ' << outcome
                                       << ": " << quillmere::common::exceptionText(exception));
        return false;
    }
}

// The worker keeps one file of its own at most: the one its data source writes to.
void replaceTemporaryFile(FileTransferState &files, std::optional<std::string> name)
{
    if (files.temporaryFileName && files.temporaryFileName != name)
        std::remove(files.temporaryFileName->c_str());
    files.temporaryFileName = std::move(name);
}

} // namespace

TripletHandler::TripletHandler(DsmWrapper &dsm, SyncedPacketQueue &forwarderQueue, AnswerCannotLeave answerCannotLeave,
                               std::vector<platform::Waitable> cannotLeaveEvents)
    : m_dsm(dsm)
    , m_forwarderQueue(forwarderQueue)
    , m_answerCannotLeave(std::move(answerCannotLeave))
    , m_cannotLeaveEvents(std::move(cannotLeaveEvents))
{}

void TripletHandler::handle(const PacketPtr &triplet)
{
    // Told once, to the status asked right after the failure.
    const std::optional<TW_UINT16> ownCondition = std::exchange(m_ownCondition, std::nullopt);
    TW_UINT16 result = TWRC_FAILURE;
    if (unwrap(*triplet)) {
        beforeTripletCall(*triplet);
        result = ownCondition && isTriplet(*triplet, DAT_STATUS, MSG_GET) ? tellOwnStatus(*triplet, *ownCondition)
                                                                        : execute(*triplet);
        result = afterTripletCall(*triplet, result);
    }
    queueAnswer(triplet, result);
}

// The data source knows nothing of a failure of the worker's own: its status
// would tell the host that all went well.
TW_UINT16 TripletHandler::tellOwnStatus(TripletPacket &triplet, TW_UINT16 condition)
{
    *static_cast<TW_STATUS *>(triplet.getTripletData()) = TW_STATUS{condition, 0};
    return TWRC_SUCCESS;
}

bool TripletHandler::unwrap(TripletPacket &triplet)
{
    return goesThrough(triplet, "Request", "refused, answered as a failure", [&] { triplet.unwrap(); });
}

void TripletHandler::beforeTripletCall(TripletPacket &triplet)
{
    if (isEnable(triplet)) {
        LOG4CPLUS_DEBUG(logger(), "Enabling messageloop passthrough to datasource.");
        m_dsm.setMessagePassThrough(true);
        // The source's windows belong to the worker's, not to the host's window.
        static_cast<TW_USERINTERFACE *>(triplet.getTripletData())->hParent =
            AppContextDataSourceWorker::instance().getWorkerWindow();
    } else if (isTriplet(triplet, DAT_USERINTERFACE, MSG_DISABLEDS)) {
        LOG4CPLUS_DEBUG(logger(), "Disabling messageloop passthrough to datasource.");
        m_dsm.setMessagePassThrough(false);
    } else if (isTriplet(triplet, DAT_SETUPFILEXFER, MSG_SET)) {
        offerTransferFile(*static_cast<TW_SETUPFILEXFER *>(triplet.getTripletData()));
    }
}

// The host's file name means nothing on the client: the data source is asked
// to write to a new file of the worker's instead, which the transfer then sends.
void TripletHandler::offerTransferFile(TW_SETUPFILEXFER &setup)
{
    char folder[MaxPath] = {};
    char name[MaxPath] = {};
    const DWORD folderLength = GetTempPathA(MaxPath, folder);
    if (folderLength == 0 || folderLength >= MaxPath || GetTempFileNameA(folder, "IMG", 0, name) == 0)
        LOG4CPLUS_ERROR(logger(), "No temporary file for the file transfer could be made");
    name[sizeof(TW_STR255) - 1] = '\0';
    std::memcpy(setup.FileName, name, sizeof(TW_STR255));
    m_offeredFile = name;
}

// The data source writes to the offered file from now on: the worker keeps
// that one file of its own, and the file of an earlier set-up goes.
void TripletHandler::takeOfferedFile(TW_UINT16 format)
{
    AppContextDataSourceWorker &context = AppContextDataSourceWorker::instance();
    FileTransferState files = context.getFileTransferState();
    // Without a file of its own the transfer must not send the file of an earlier set-up.
    replaceTemporaryFile(files, m_offeredFile.empty() ? std::nullopt : std::optional<std::string>(m_offeredFile));
    files.fileFormat = format;
    context.setFileTransferState(files);
}

// A data source that refused the set-up goes on writing to the file it had,
// which it names when asked; until it does, the worker's knowledge stands.
void TripletHandler::keepSourcesFile()
{
    if (!m_offeredFile.empty())
        std::remove(m_offeredFile.c_str());
    const std::optional<TW_SETUPFILEXFER> current = askSourcesFile(MSG_GET);
    if (!current)
        return;
    const std::string name = nameIn(*current);
    AppContextDataSourceWorker &context = AppContextDataSourceWorker::instance();
    FileTransferState files = context.getFileTransferState();
    // Not the worker's file: the data source's own, which the worker never removes.
    if (name != files.temporaryFileName) {
        replaceTemporaryFile(files, std::nullopt);
        files.defaultFileName = name;
    }
    files.fileFormat = current->Format;
    context.setFileTransferState(files);
}

std::optional<TW_SETUPFILEXFER> TripletHandler::askSourcesFile(TW_UINT16 MSG)
{
    TW_SETUPFILEXFER setup{};
    if (m_dsm.callTriplet(&AppContextDataSourceWorker::instance().getDataSourceIdentity(), DG_CONTROL,
                          DAT_SETUPFILEXFER, MSG, &setup)
            != TWRC_SUCCESS
        || nameIn(setup).empty())
        return std::nullopt;
    return setup;
}

TW_UINT16 TripletHandler::execute(TripletPacket &triplet)
{
    TW_IDENTITY &source = AppContextDataSourceWorker::instance().getDataSourceIdentity();
    if (isTriplet(triplet, DAT_IDENTITY, MSG_GET)) {
        *static_cast<TW_IDENTITY *>(triplet.getTripletData()) = source;
        return TWRC_SUCCESS;
    }
    m_dsm.patchCurrentId(source);
    if (isTriplet(triplet, DAT_IDENTITY, MSG_OPENDS) || isTriplet(triplet, DAT_IDENTITY, MSG_CLOSEDS)) {
        m_openDsIdentity = source;
        return m_dsm.callTriplet(nullptr, triplet.getDG(), triplet.getDAT(), triplet.getMSG(), &m_openDsIdentity);
    }
    return m_dsm.callTriplet(&source, triplet.getDG(), triplet.getDAT(), triplet.getMSG(), triplet.getTripletData());
}

TW_UINT16 TripletHandler::afterTripletCall(TripletPacket &triplet, TW_UINT16 result)
{
    if (isTriplet(triplet, DAT_IDENTITY, MSG_GET)) {
        quillmere::packet::prefixProductName(*static_cast<TW_IDENTITY *>(triplet.getTripletData()),
                                             AppContextDataSourceWorker::instance().getDataSourceNamePrefix());
    } else if (isEnable(triplet) && result != TWRC_SUCCESS && result != TWRC_CHECKSTATUS) {
        // A source that was not enabled claims no messages: passing them to it
        // would keep every one of them from the worker's window.
        LOG4CPLUS_DEBUG(logger(), "Disabling messageloop passthrough to datasource.");
        m_dsm.setMessagePassThrough(false);
    } else if (isTriplet(triplet, DAT_SETUPFILEXFER, MSG_SET)) {
        if (result == TWRC_SUCCESS)
            takeOfferedFile(static_cast<TW_SETUPFILEXFER *>(triplet.getTripletData())->Format);
        else
            keepSourcesFile();
    } else if (triplet.getDG() == DG_IMAGE && triplet.getDAT() == DAT_IMAGEFILEXFER && triplet.getMSG() == MSG_GET) {
        lookUpDefaultTransferFile();
        if (result == TWRC_XFERDONE)
            return checkTransferFile(static_cast<TripletPacketImageFileXfer &>(triplet));
    }
    return result;
}

// A page is sent only from a plain file that holds one. A source that wrote
// nothing, or named a pipe, a device or a folder, fails the transfer: an empty
// page is no page, and a pipe could hold the worker for ever.
TW_UINT16 TripletHandler::checkTransferFile(TripletPacketImageFileXfer &transfer)
{
    nameTransferFile(transfer);
    if (transfer.holdsPage())
        return TWRC_XFERDONE;
    LOG4CPLUS_ERROR(logger(), "The data source's transfer file holds no page: the transfer fails");
    m_ownCondition = TWCC_BUMMER;
    return TWRC_FAILURE;
}

// A host that set up no file leaves the data source writing to its own default
// file, which the transfer then sends. Once known, it is kept.
void TripletHandler::lookUpDefaultTransferFile()
{
    AppContextDataSourceWorker &context = AppContextDataSourceWorker::instance();
    FileTransferState files = context.getFileTransferState();
    if (files.temporaryFileName || files.defaultFileName)
        return;
    const std::optional<TW_SETUPFILEXFER> setup = askSourcesFile(MSG_GETDEFAULT);
    if (!setup)
        return;
    files.defaultFileName = nameIn(*setup);
    context.setFileTransferState(files);
}

void TripletHandler::queueAnswer(const PacketPtr &triplet, TW_UINT16 result)
{
    const std::uint32_t remoteConnectionId =
        AppContextDataSourceWorker::instance().getConnectionState().remoteConnectionId;
    PacketPtr part = packFirstPart(triplet, result);
    while (part) {
        PacketPtr next = nextAnswerPart(*part);
        // The last part releases what the data source handed back; the earlier
        // ones have handed it on.
        if (!next)
            part->releaseWorkerData();
        if (!waitForWriteQueue()) {
            LOG4CPLUS_WARN(logger(), "The answer cannot leave any more: dropped");
            return;
        }
        SyncedPacketQueue::PacketPtr queued = std::move(part);
        m_forwarderQueue.pushForConnection(queued, remoteConnectionId);
        part = next && packPart(*next, result) ? std::move(next) : nullptr;
    }
}

// While nothing of the answer has left, one that cannot be packed (a page
// whose file fails as it is read) fails the call instead, without data.
TripletHandler::PacketPtr TripletHandler::packFirstPart(const PacketPtr &triplet, TW_UINT16 result)
{
    PacketPtr request(static_cast<TripletPacket *>(triplet->clone().release()));
    if (packPart(*triplet, result))
        return triplet;
    m_ownCondition = TWCC_BUMMER;
    return packPart(*request, TWRC_FAILURE) ? request : nullptr;
}

// False, after a log line, when the part cannot be packed. A later part that
// cannot ends the answer: the host's wait for the part ends the transfer.
bool TripletHandler::packPart(TripletPacket &part, TW_UINT16 result)
{
    prepareImageTransfer(part);
    return goesThrough(part, "Answer", "cannot be packed", [&] { part.wrapAnswer(result); });
}

// An image transfer compresses as the connection asks, and a file transfer
// sends the worker's own file, else the data source's default one.
void TripletHandler::prepareImageTransfer(TripletPacket &part)
{
    auto *compression = dynamic_cast<IPacketCompression *>(&part);
    if (compression == nullptr)
        return;
    AppContextDataSourceWorker &context = AppContextDataSourceWorker::instance();
    const auto connection = context.getConnectionState();
    compression->setCompressionType(static_cast<std::uint16_t>(connection.compression));
    compression->setJpegQuality(static_cast<std::uint16_t>(connection.jpegQuality));
    compression->setZipLevel(connection.zipLevel);
    compression->setStatusProgram(context.getStatusProgramPath(), connection.rdpClientWindow);
    compression->setFileFormat(context.getFileTransferState().fileFormat);
    if (auto *file = dynamic_cast<TripletPacketImageFileXfer *>(&part))
        nameTransferFile(*file);
}

// The worker's own file, else the data source's default one.
void TripletHandler::nameTransferFile(TripletPacketImageFileXfer &transfer)
{
    const FileTransferState files = AppContextDataSourceWorker::instance().getFileTransferState();
    transfer.setTransferFileNames(files.temporaryFileName.value_or(std::string()),
                                  files.defaultFileName.value_or(std::string()));
}

TripletHandler::PacketPtr TripletHandler::nextAnswerPart(TripletPacket &part)
{
    auto *sequence = dynamic_cast<TripletPacketImageSequencedTransfer *>(&part);
    if (sequence == nullptr || !sequence->hasFurtherParts())
        return nullptr;
    return sequence->nextPart();
}

bool TripletHandler::waitForWriteQueue()
{
    int count = m_forwarderQueue.getPacketCount();
    if (count < MostQueued)
        return true;
    const quillmere::connection::QueueListener drained(
        m_forwarderQueue, std::nullopt, {SyncedPacketQueue::Threshold::Direction::Falling, MostQueued - 1});
    std::vector<platform::Waitable> drainedOrEnded{platform::Waitable::forEvent(drained.event())};
    drainedOrEnded.insert(drainedOrEnded.end(), m_cannotLeaveEvents.begin(), m_cannotLeaveEvents.end());
    do {
        if (m_answerCannotLeave())
            return false;
        quillmere::logging::logPkdbg(logger(), "Waiting " + std::to_string(count));
        if (platform::waitForAny(drainedOrEnded, platform::INFINITE) != platform::WAIT_OBJECT_0)
            return false;
        count = m_forwarderQueue.getPacketCount();
    } while (count >= MostQueued);
    return true;
}
